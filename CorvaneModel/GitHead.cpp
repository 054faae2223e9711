#include "CorvaneModel/GitHead.h"
