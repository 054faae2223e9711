#include "CorvaneModel/FileRemoval.h"
