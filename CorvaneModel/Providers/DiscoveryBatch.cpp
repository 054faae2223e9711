#include "CorvaneModel/Providers/DiscoveryBatch.h"
