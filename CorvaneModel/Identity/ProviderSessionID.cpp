#include "CorvaneModel/Identity/ProviderSessionID.h"
