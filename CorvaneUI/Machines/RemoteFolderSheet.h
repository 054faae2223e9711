#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class RemoteFolderModel;
class Spinner;

// The sheet for a folder on another computer over its chooser model: the path field with a found or not
// found mark, the model's message, Make Folder when the model makes folders, Cancel and a confirm button
// that hands back the folder as the computer resolved it. It never closes itself: the presenter calls
// `dismiss()`; Escape and the window's close button only call `onCancel`.
class RemoteFolderSheet : public QDialog {
    Q_OBJECT

public:
    struct Mark {
        enum class Kind { none, spinner, found, unanswered, notFound };
        Kind kind = Kind::none;
        QString spokenLabel;
        bool operator==(const Mark&) const = default;
    };
    // The mark beside the field for the model's state now.
    static Mark mark(const RemoteFolderModel& model);

    // `model` must outlive the sheet.
    RemoteFolderSheet(RemoteFolderModel& model, QString confirm, std::optional<QString> prompt,
                      std::function<void(const QString&)> onChoose, std::function<void()> onCancel,
                      QWidget* parent = nullptr);

    // Closes the sheet without calling back.
    void dismiss();
    void reject() override;

private:
    void refresh();
    void confirm();

    RemoteFolderModel& m_model;
    std::function<void(const QString&)> m_onChoose;
    std::function<void()> m_onCancel;
    QLineEdit* m_field = nullptr;
    QLabel* m_markIcon = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_messageIcon = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_make = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_dismissing = false;
};

} // namespace corvane
