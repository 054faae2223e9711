#include "CorvaneModel/Wire/ConsoleFallback.h"

namespace corvane {

namespace {

std::string joined(std::string_view head, std::string_view middle, std::string_view tail) {
    std::string text;
    text.reserve(head.size() + middle.size() + tail.size());
    text.append(head).append(middle).append(tail);
    return text;
}

} // namespace

std::string ConsoleFallback::starting(std::string_view computer) {
    return joined("Corvane is starting on ", computer, ". Try again in a moment.");
}

std::string ConsoleFallback::couldNotOpen(std::string_view computer) {
    return joined("Corvane isn't running on ", computer, ", and couldn't be opened.");
}

std::string ConsoleFallback::notAnswering(std::string_view computer) {
    return joined("Corvane isn't answering on ", computer, ". Try again in a moment.");
}

std::string ConsoleFallback::couldNotAnswer(std::string_view reason) {
    return joined("Corvane couldn't answer: ", reason, ".");
}

std::string ConsoleFallback::Reason::unreadableAnswer(std::string_view errorDescription) {
    return joined("its answer could not be read (", errorDescription, ")");
}

} // namespace corvane
