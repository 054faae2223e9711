#pragma once

#include "Corvane/Scenes/BootstrapView.h"
#include "CorvaneUI/Root/RootView.h"

#include <functional>

namespace corvane {

class CorvaneApp;

// What the program's windows show once start-up has made the registry: the root view over the window's
// model, which the start-up view has started already for this showing.
namespace WindowContent {

// `app` answers the program once it exists; the views are made only after start-up has made the registry.
BootstrapView::RootViewFactory rootViews(std::function<CorvaneApp*()> app);

} // namespace WindowContent

} // namespace corvane
