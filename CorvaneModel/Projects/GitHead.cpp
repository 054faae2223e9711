#include "CorvaneModel/Projects/GitHead.h"
