#include "CorvaneModel/DiscoveryBatch.h"
