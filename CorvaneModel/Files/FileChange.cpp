#include "CorvaneModel/Files/FileChange.h"
