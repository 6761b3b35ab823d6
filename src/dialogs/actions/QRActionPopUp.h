#pragma once
// A pop-up whose items carry a number tag (an event, a kind, an operator, a style) and whose
// items can be enabled one by one by a validator that is asked each time the user is about to
// choose (the list opens, a key or the wheel steps through it). Main thread only.

#include "QRActionMenuItems.h"

#include <QComboBox>
#include <functional>

class QRActionPopUp : public QComboBox {
    Q_OBJECT
public:
    explicit QRActionPopUp(QWidget* parent = nullptr);

    void setItems(const QList<QRActionMenuItem>& items);
    // The tag of the selected item, or -1 when none is selected.
    int selectedTag() const;
    // Selects the item tagged tag; false (the selection unchanged) when there is none.
    bool selectTag(int tag);
    // Selects the item titled title; false (the selection unchanged) when there is none.
    bool selectTitle(const QString& title);
    bool isTagEnabled(int tag) const;

    // Asked for every tagged item before the user chooses; no validator enables all.
    using Validator = std::function<bool(int tag)>;
    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Applies the validator to the items now.
    void validateItems();

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Validator m_validator;
};
