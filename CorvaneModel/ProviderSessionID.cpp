#include "CorvaneModel/ProviderSessionID.h"
