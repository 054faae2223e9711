#include "CorvaneModel/Lists/ArtifactHit.h"
