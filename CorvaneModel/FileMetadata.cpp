#include "CorvaneModel/FileMetadata.h"
