#include "CorvaneUI/Machines/LocateRemoteFolderSheet.h"

#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"

namespace corvane {

namespace {

QCoro::Task<RemoteFolderAnswer> answeredByNoOne() {
    co_return RemoteFolderAnswer::unknown(QString());
}

} // namespace

QString LocateRemoteFolderSheet::prompt(const QString& displayName) {
    return QStringLiteral("Where “") + displayName + QStringLiteral("” ran, now that its folder has moved.");
}

RemoteFolderSheet* LocateRemoteFolderSheet::make(const Session& session, MachineService* service,
                                                 std::function<void(const QString&)> onLocate,
                                                 std::function<void()> onCancel, QWidget* parent) {
    RemoteFolderModel::LookUp lookUp = [service](QString typed, MachineID there) -> QCoro::Task<RemoteFolderAnswer> {
        if (service) return service->folder(std::move(typed), std::move(there));
        return answeredByNoOne();
    };
    // The first text is not checked: the first check follows an edit or Return.
    auto* model = new RemoteFolderModel(session.machine, session.machineName, session.path, std::nullopt, {},
                                        std::move(lookUp));
    auto* sheet = new RemoteFolderSheet(*model, QStringLiteral("Locate"), prompt(session.displayName),
                                        std::move(onLocate), std::move(onCancel), parent);
    // A child goes after the sheet's own members, so the chooser outlives every view of it.
    model->setParent(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

} // namespace corvane
