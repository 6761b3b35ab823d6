/*
 * Builds a preference page from pairs of load and store functions and moves values between its
 * widgets and the settings. The add methods, called from buildPage(), create a widget in the
 * current group and append a binding; text fields also get an entry with their checks and a note.
 * willSelect() runs the loads and willUnselect() the stores, both in the order the bindings were
 * added. A binding tied to a field is skipped while one of that field's checks complains, and the
 * refused texts are reported together at the end.
 */
#include "QRFormPane.h"

#include "QRFieldNote.h"
#include "QuorPreferences.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

// The checks run in the order they were added and the first message wins, so a later check may
// assume the earlier ones passed.
QString QRFormPane::Field::complaint() const
{
    for (const Check& check : checks)
        if (QString message = check(edit->text()); !message.isEmpty())
            return message;
    return {};
}

// Both bounds are inclusive and surrounding blanks are ignored: with 1 to 100, " 42 " passes,
// while "4.5", "101" and an empty text are refused.
QRFormPane::Check QRFormPane::integerIn(int minimum, int maximum, const QString& what)
{
    return [minimum, maximum, what](const QString& text) -> QString {
        bool ok = false;
        const qlonglong value = text.trimmed().toLongLong(&ok);
        if (!ok || value < minimum || value > maximum)
            return tr("%1 must be a whole number from %2 to %3.").arg(what).arg(minimum).arg(maximum);
        return {};
    };
}

QRFormPane::Check QRFormPane::positiveNumber(const QString& what)
{
    return [what](const QString& text) -> QString {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !(value > 0) || !std::isfinite(value))
            return tr("%1 must be a number above 0.").arg(what);
        return {};
    };
}

QRFormPane::Check QRFormPane::numberIn(double minimum, double maximum, const QString& what)
{
    return [minimum, maximum, what](const QString& text) -> QString {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !(value >= minimum && value <= maximum))
            return tr("%1 must be a number from %2 to %3.").arg(what).arg(minimum).arg(maximum);
        return {};
    };
}

QWidget* QRFormPane::assignMainView()
{
    auto* view = new QWidget;
    view->setObjectName(bundle().name + QStringLiteral("Page"));
    // m_page has to exist before buildPage(), since addGroup() adds to it; the stretch comes last
    // and keeps the groups at the top.
    m_page = new QVBoxLayout(view);
    buildPage();
    m_page->addStretch();
    return view;
}

QGroupBox* QRFormPane::addGroup(const QString& title, const QString& objectName)
{
    auto* group = new QGroupBox(title);
    group->setObjectName(objectName);
    // Later add calls put their rows into this form, so a group has to be added before the first
    // field.
    m_form = new QFormLayout(group);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_page->addWidget(group);
    return group;
}

QCheckBox* QRFormPane::addCheckBox(const QString& objectName, const QString& title, std::function<bool()> get,
                                   std::function<void(bool)> set)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(objectName);
    m_form->addRow(box);
    // Bound without a field, so nothing can refuse it and it is stored on each leave.
    m_bindings.append({[box, get] { box->setChecked(get()); }, [box, set] { set(box->isChecked()); }, nullptr});
    return box;
}

QLineEdit* QRFormPane::addTextField(const QString& objectName, const QString& label, std::function<QString()> get,
                                    std::function<void(const QString&)> set, Check check)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    auto* note = new QRFieldNote(objectName + QStringLiteral("Note"));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(edit);
    column->addWidget(note);
    m_form->addRow(label, column);
    Field field{edit, note, {}, column, label};
    if (check)
        field.checks.append(std::move(check));
    m_fields.append(field);
    // Each change checks the whole page, because a check may compare its field with another one.
    connect(edit, &QLineEdit::textChanged, this, [this] { checkFields(); });
    m_bindings.append({[edit, get] { edit->setText(get()); }, [edit, set] { set(edit->text()); }, edit});
    return edit;
}

// The conversion back to int does not test for failure; it relies on check, since willUnselect()
// does not call the store of a refused field.
QLineEdit* QRFormPane::addIntField(const QString& objectName, const QString& label, std::function<int()> get,
                                   std::function<void(int)> set, Check check)
{
    QLineEdit* edit = addTextField(
        objectName, label, [get] { return QString::number(get()); },
        [set](const QString& text) { set(int(text.trimmed().toLongLong())); }, std::move(check));
    narrow(edit);
    return edit;
}

QLineEdit* QRFormPane::addRealField(const QString& objectName, const QString& label, std::function<double()> get,
                                    std::function<void(double)> set, Check check)
{
    QLineEdit* edit = addTextField(
        objectName, label, [get] { return QString::number(get(), 'g', 6); },
        [set](const QString& text) { set(text.trimmed().toDouble()); }, std::move(check));
    narrow(edit);
    return edit;
}

// Aligned to the left, the narrow field no longer caps its column: the note under it takes the
// whole width and wraps there, never squeezed to a middle line.
void QRFormPane::narrow(QLineEdit* edit)
{
    edit->setMaximumWidth(120);
    if (Field* field = fieldOf(edit); field && field->column)
        field->column->setAlignment(edit, Qt::AlignLeft);
}

void QRFormPane::addBinding(std::function<void()> load, std::function<void()> store)
{
    m_bindings.append({std::move(load), std::move(store), nullptr});
}

// The new check runs after those the field already has; a line edit that addTextField() did not
// make is ignored.
void QRFormPane::addCheck(QLineEdit* field, Check check)
{
    if (Field* found = fieldOf(field))
        found->checks.append(std::move(check));
}

// The pointer leads into m_fields and holds only until another field is added to the list.
QRFormPane::Field* QRFormPane::fieldOf(QLineEdit* edit)
{
    for (Field& field : m_fields)
        if (field.edit == edit)
            return &field;
    return nullptr;
}

const QRFormPane::Field* QRFormPane::fieldOf(const QLineEdit* edit) const
{
    for (const Field& field : m_fields)
        if (field.edit == edit)
            return &field;
    return nullptr;
}

void QRFormPane::checkFields()
{
    for (Field& field : m_fields)
        field.note->setMessage(field.complaint());
}

bool QRFormPane::fieldsAreValid() const
{
    for (const Field& field : m_fields)
        if (!field.complaint().isEmpty())
            return false;
    return true;
}

void QRFormPane::willSelect()
{
    if (!preferences())
        return;
    for (const Binding& binding : std::as_const(m_bindings))
        binding.load();
    loadExtra();
    // Loading a field triggers checkFields() while later fields still hold old texts, and a text
    // that did not change triggers nothing; this last pass sets the notes from the complete page.
    checkFields();
}

void QRFormPane::willUnselect()
{
    QuorPreferences* model = preferences();
    if (!model)
        return;
    QStringList refused;
    for (const Binding& binding : std::as_const(m_bindings)) {
        if (binding.field) {
            const Field* field = fieldOf(binding.field);
            if (field) {
                if (const QString complaint = field->complaint(); !complaint.isEmpty()) {
                    // The label is cleaned for the message: "Server &port:" becomes "Server port".
                    QString label = field->label;
                    label.remove(QLatin1Char('&'));
                    if (label.endsWith(QLatin1Char(':')))
                        label.chop(1);
                    refused.append(tr("%1 “%2”: %3").arg(label, field->edit->text(), complaint));
                    // Skips just this store, so the setting keeps its earlier value and the
                    // remaining bindings are still written.
                    continue;
                }
            }
        }
        binding.store();
    }
    storeExtra();
    model->setNeedsSave(true);
    if (!refused.isEmpty())
        tellRefused(refused);
}

void QRFormPane::tellRefused(const QStringList& refused) const
{
    QWidget* window = host() ? host()->window() : nullptr;
    // Without a visible window to sit on, the box gets no parent and blocks the whole application
    // instead of one window.
    if (window && !window->isVisible())
        window = nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Values not saved"),
                                tr("These values were refused and not saved; the values saved before stay:"),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("QuorRefusedValuesAlert"));
    box->setInformativeText(refused.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so leaving the page does not wait for the answer; the box deletes
    // itself when closed and uses nothing of the pane, which may be gone by then.
    box->open();
}
