#include "CorvaneModel/Files/FileMetadata.h"
