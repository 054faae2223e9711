// The core library's sources are added by folder; this file keeps the target non-empty.
namespace corvane {
const char* coreLibraryName() { return "CorvaneCore"; }
} // namespace corvane
