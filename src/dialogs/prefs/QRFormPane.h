#pragma once
// A preference page made of fields bound to settings of the preference model: each field is
// filled from its setting in willSelect() and written back in willUnselect(), which then marks
// the model as needing a save. A field whose text cannot work shows why right under it and is
// never stored: leaving the page keeps the stored value. Main thread only.

#include "QRPreferencePane.h"

#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QRFieldNote;
class QVBoxLayout;

class QRFormPane : public QRPreferencePane {
    Q_OBJECT
public:
    using Check = std::function<QString(const QString& text)>;   // the complaint; empty when fine

    void willSelect() override;
    void willUnselect() override;

    // Whether every field's text can be stored.
    bool fieldsAreValid() const;
    // Checks every field again and shows or hides the notes.
    void checkFields();

    // Reusable checks.
    static Check integerIn(int minimum, int maximum, const QString& what);
    static Check positiveNumber(const QString& what);
    static Check numberIn(double minimum, double maximum, const QString& what);

protected:
    QWidget* assignMainView() override;
    // Adds the page's groups and fields.
    virtual void buildPage() = 0;
    // Runs after every field was stored (the page's own writes).
    virtual void storeExtra() {}
    // Runs after every field was loaded.
    virtual void loadExtra() {}

    // A titled group; the following fields go into it.
    QGroupBox* addGroup(const QString& title, const QString& objectName);
    QFormLayout* currentForm() const { return m_form; }
    QVBoxLayout* pageLayout() const { return m_page; }
    QCheckBox* addCheckBox(const QString& objectName, const QString& title, std::function<bool()> get,
                           std::function<void(bool)> set);
    // A text field; check (optional) refuses texts that cannot work.
    QLineEdit* addTextField(const QString& objectName, const QString& label, std::function<QString()> get,
                            std::function<void(const QString&)> set, Check check = {});
    QLineEdit* addIntField(const QString& objectName, const QString& label, std::function<int()> get,
                           std::function<void(int)> set, Check check);
    QLineEdit* addRealField(const QString& objectName, const QString& label, std::function<double()> get,
                            std::function<void(double)> set, Check check);
    // Something else the page loads and stores itself, in the order of the fields.
    void addBinding(std::function<void()> load, std::function<void()> store);
    // Adds another check to field (several fields may depend on each other).
    void addCheck(QLineEdit* field, Check check);

private:
    struct Field {
        QLineEdit* edit = nullptr;
        QRFieldNote* note = nullptr;
        QList<Check> checks;
        QVBoxLayout* column = nullptr; // the field over its note
        QString label;
        QString complaint() const;
    };
    struct Binding {
        std::function<void()> load;
        std::function<void()> store;
        QLineEdit* field = nullptr;   // not stored while this field is refused
    };
    Field* fieldOf(QLineEdit* edit);
    // A number field: 120 wide, its note as wide as the form gives.
    void narrow(QLineEdit* edit);
    // Tells the user which refused values were not stored as the page was left.
    void tellRefused(const QStringList& refused) const;
    const Field* fieldOf(const QLineEdit* edit) const;

    QVBoxLayout* m_page = nullptr;
    QFormLayout* m_form = nullptr;
    QList<Field> m_fields;
    QList<Binding> m_bindings;
};
