#include "CorvaneModel/Files/FileChangeFlags.h"
