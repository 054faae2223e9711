#include "CorvaneModel/Files/FileRemoval.h"
