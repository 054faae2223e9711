/*
 * Gives the abstract source of appearance readings its out-of-line destructor.
 */
#include "CorvaneUI/Themes/AppearanceSource.h"

namespace corvane {

AppearanceSource::~AppearanceSource() = default;

} // namespace corvane
