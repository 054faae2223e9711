#pragma once

#include "CorvaneCore/ProjectFiles/SubfolderReading.h"

#include <memory>

namespace corvane {

// Sits in front of another reader for the length of one interaction: asks for one folder that
// overlap share one read, answers are remembered, and a folder that answered nothing is asked again.
class RememberedSubfolders final : public SubfolderReading {
public:
    explicit RememberedSubfolders(std::shared_ptr<SubfolderReading> reading);

    QCoro::Task<std::optional<FolderEntries>> entries(FileLocation folder) override;
    std::chrono::milliseconds keystrokeBudget() const override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvane
