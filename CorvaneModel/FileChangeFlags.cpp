#include "CorvaneModel/FileChangeFlags.h"
