#include "CorvaneModel/FileChange.h"
