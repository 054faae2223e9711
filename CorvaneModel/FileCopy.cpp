#include "CorvaneModel/FileCopy.h"
