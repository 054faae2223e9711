#include "CorvaneModel/Files/FileCopy.h"
