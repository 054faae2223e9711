#include "CorvaneModel/Wire/WireVersion.h"
