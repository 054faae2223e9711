#include "CorvaneModel/ArtifactHit.h"
