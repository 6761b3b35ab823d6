/*
 * Builds the preference pages that are compiled into the program and describes all pages in one
 * table. Each form page lays out its fields once and gives each a pair of functions, one reading
 * the preference model and one writing it, with a check where the text can be wrong. Nothing here
 * decides when those functions run; that is the work of the form base class. The table at the end
 * ties an identifier to its labels, places, icons and maker, and the lookup functions below it go
 * through that table, so a page is added by writing its class and one row. A row without a maker
 * stands for a page that comes from a bundle.
 */
#include "QRPrefsPages.h"

#include "QRFormPane.h"
#include "QRExternalIP.h"
#include "NotificationCenter.h"
#include "QRPlugInCatalogue.h"
#include "QRUpdateService.h"
#include "QuorPreferences.h"
#include "TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

namespace {

// Texts sent to servers are kept as ISO Latin-1: a character outside it would be lost.
QRFormPane::Check latin1Text(const QString& what)
{
    // A check returns the complaint to show, and an empty string means that the text is accepted.
    // The description is captured by value because the check is used after this function has
    // returned.
    return [what](const QString& text) -> QString {
        // The search stops at the first character that does not fit and names it in the complaint.
        // For example, “é” (U+00E9) is within 0xff and passes, while “€” (U+20AC) is above it and
        // is refused. Empty text has nothing to test and passes.
        for (const QChar c : text)
            if (c.unicode() > 0xff)
                return QRFormPane::tr("%1 can hold only ISO Latin-1 characters (not “%2”).").arg(what, QString(c));
        return {};
    };
}

// Makes the check for values that must be a single word, such as a nickname. The complaint begins
// with the given description, so it has to read well at the start of a sentence.
QRFormPane::Check noSpaces(const QString& what, bool mayBeEmpty)
{
    return [what, mayBeEmpty](const QString& text) -> QString {
        // Text of nothing but blanks counts as empty and is settled here, before the test for
        // spaces. With mayBeEmpty true, "  " is accepted; without this order it would be refused
        // for its spaces.
        if (text.trimmed().isEmpty())
            return mayBeEmpty ? QString() : QRFormPane::tr("%1 cannot be empty.").arg(what);
        // The text is tested as typed, not trimmed: "my nick" and "nick,other" are refused, and so
        // is a space at either end.
        if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char(',')))
            return QRFormPane::tr("%1 cannot hold spaces or commas.").arg(what);
        return {};
    };
}

// The public address service is asked over http(s), as QRExternalIP takes it.
QString addressServiceComplaint(const QString& text)
{
    // Acceptance is left to QRExternalIP, so the field and the code that uses the address cannot
    // disagree about what is valid: an empty page URL from it means refused. Blank text is let
    // through first, since having no service is allowed. The text is trimmed here as it is trimmed
    // again when it is stored.
    if (text.trimmed().isEmpty() || !QRExternalIP::addressPageURL(text.trimmed()).isEmpty())
        return {};
    return QRFormPane::tr("The public address service must be an http:// or https:// address, or empty.");
}

// The update service is asked over https only, as QRUpdateService takes it.
QString updateServiceComplaint(const QString& text)
{
    // An empty address is a valid choice and needs no complaint. For other text the wording comes
    // from QRUpdateService itself, which keeps the rule for the address in one place.
    if (QRUpdateService::checkBaseURL(text) == QRUpdateService::BaseURLState::Empty)
        return {};
    return QRUpdateService::refusalText(text);
}

// ---- Interface -------------------------------------------------------------------------------

class InterfacePage : public QRFormPane {
protected:
    // Each field gets a reader and a writer that call one matching pair of accessors in the model.
    // A new field needs both to name the same preference, or opening and storing the page would
    // copy one setting into another.
    void buildPage() override
    {
        // The functions given to the fields can run after buildPage has returned, so they capture
        // this pointer by value, not a reference to the local. The model itself is not owned here
        // and must outlive the page.
        QuorPreferences* p = preferences();
        addGroup(tr("Main window"), QStringLiteral("mainWindowGroup"));
        addCheckBox(QStringLiteral("HideChanList"), tr("Hide the channel list"), [p] { return p->hideChanList(); },
                    [p](bool v) { p->setHideChanList(v); });
        addCheckBox(QStringLiteral("HideToolbar"), tr("Hide the toolbar"), [p] { return p->hideToolbar(); },
                    [p](bool v) { p->setHideToolbar(v); });
        addCheckBox(QStringLiteral("MinimizeMainWindow"), tr("Minimize the main window when it is closed"),
                    [p] { return p->minimizeMainWindow(); }, [p](bool v) { p->setMinimizeMainWindow(v); });
        addCheckBox(QStringLiteral("ShowFavorites"), tr("Show the favourites"), [p] { return p->showFavorites(); },
                    [p](bool v) { p->setShowFavorites(v); });
        addCheckBox(QStringLiteral("OpenChannelsBar"), tr("Open the channels bar"),
                    [p] { return p->openChannelsBar(); }, [p](bool v) { p->setOpenChannelsBar(v); });
        addCheckBox(QStringLiteral("BounceDockIconOnPrivmsg"), tr("Mark the tray icon on private messages"),
                    [p] { return p->bounceDockOnPrivmsg(); }, [p](bool v) { p->setBounceDockOnPrivmsg(v); });
        // The number is an opacity, whatever the preference is called: 1.0 is solid, and smaller
        // values let more show through. The range starts at 0.1 so that zero, an invisible window,
        // cannot be entered. The field works in double and the model takes a float, hence the
        // cast.
        addRealField(QStringLiteral("WindowTransparency"), tr("Opacity while inactive:"),
                     [p] { return p->windowTransparency(); }, [p](double v) { p->setWindowTransparency(float(v)); },
                     numberIn(0.1, 1.0, tr("The opacity")));
        addGroup(tr("Channels"), QStringLiteral("channelsGroup"));
        // The range starts at 1, so zero cannot be entered as a way to ask for no lines or for no
        // limit. The history field below follows the same rule.
        addIntField(QStringLiteral("ChannelViewLines"), tr("Lines kept per channel:"),
                    [p] { return p->channelViewLines(); }, [p](int v) { p->setChannelViewLines(v); },
                    integerIn(1, 1000000, tr("The lines kept")));
        addIntField(QStringLiteral("HistoryLines"), tr("Lines of typing history:"), [p] { return p->historyLines(); },
                    [p](int v) { p->setHistoryLines(v); }, integerIn(1, 10000, tr("The history")));
        addCheckBox(QStringLiteral("EnableLagMeter"), tr("Show the lag meter"), [p] { return p->lagMeterEnabled(); },
                    [p](bool v) { p->setEnableLagMeter(v); });
        // The interval is in whole seconds, from 1 up to 86400, which is one day. Zero is refused,
        // so it cannot serve to switch the meter off; the check box above does that.
        addIntField(QStringLiteral("LagMeterTimeout"), tr("Lag check every (seconds):"),
                    [p] { return p->lagMeterTimeout(); }, [p](int v) { p->setLagMeterTimeout(v); },
                    integerIn(1, 86400, tr("The lag check interval")));
    }
};

// ---- Colors ----------------------------------------------------------------------------------

class ColorsPage : public QRFormPane {
protected:
    // Unlike the other form pages, this one makes its own buttons and ties all 33 of them to the
    // model with a single binding. The buttons hold the colours while the page is open, and the
    // model sees them when the binding's second function runs.
    void buildPage() override
    {
        // The order is part of the stored data: entry i labels colour i of the model's system
        // colours and names the button SystemColor followed by i. Moving an entry would put its
        // label on another colour. The texts are only marked for translation here and translated
        // by tr() in the loop.
        static const char* const roles[] = {
            QT_TR_NOOP("Background"), QT_TR_NOOP("Server"), QT_TR_NOOP("Standard text"),
            QT_TR_NOOP("Private messages"), QT_TR_NOOP("Notify"), QT_TR_NOOP("CTCP"), QT_TR_NOOP("Quor"),
            QT_TR_NOOP("Notices"), QT_TR_NOOP("Kicks of others"), QT_TR_NOOP("Kicks of you"),
            QT_TR_NOOP("Channel modes"), QT_TR_NOOP("User modes"), QT_TR_NOOP("Actions"), QT_TR_NOOP("Joins"),
            QT_TR_NOOP("Leaves"), QT_TR_NOOP("Nicks"), QT_TR_NOOP("Quits")};
        QuorPreferences* p = preferences();
        auto* system = new QGroupBox(tr("Message colours"));
        system->setObjectName(QStringLiteral("systemColorsGroup"));
        auto* systemGrid = new QGridLayout(system);
        // The bound must equal the number of names in roles: a larger one would read past the
        // array, a smaller one would leave colours without a button.
        for (int i = 0; i < 17; ++i) {
            auto* label = new QLabel(tr(roles[i]));
            m_system.append(colorButton(QStringLiteral("SystemColor%1").arg(i), tr(roles[i])));
            label->setBuddy(m_system.last());
            // Three roles share a row, each taking two columns, the label before its button. Role
            // 7 (“Notices”) goes to row 7 / 3 = 2, with its label in column (7 % 3) * 2 = 2 and
            // its button in column 3.
            systemGrid->addWidget(label, i / 3, (i % 3) * 2);
            systemGrid->addWidget(m_system.last(), i / 3, (i % 3) * 2 + 1);
        }
        pageLayout()->addWidget(system);
        auto* irc = new QGroupBox(tr("IRC colours (0 to 15)"));
        irc->setObjectName(QStringLiteral("ircColorsGroup"));
        auto* ircGrid = new QGridLayout(irc);
        for (int i = 0; i < 16; ++i) {
            m_irc.append(colorButton(QStringLiteral("IRCColor%1").arg(i), QString::number(i)));
            // Here eight colours share a row, again with two columns each. Colour 10 has its
            // number in row 1, column 4, and its button in row 1, column 5.
            ircGrid->addWidget(new QLabel(QString::number(i)), i / 8, (i % 8) * 2);
            ircGrid->addWidget(m_irc.last(), i / 8, (i % 8) * 2 + 1);
        }
        pageLayout()->addWidget(irc);
        auto* restore = new QPushButton(tr("Restore Defaults"));
        restore->setObjectName(QStringLiteral("restoreColors"));
        // This repaints the buttons and leaves the model alone. The defaults reach the model in
        // the same way as colours picked by hand, when the binding compares and stores them.
        connect(restore, &QPushButton::clicked, this, [this] {
            setColors(m_system, QuorPreferences::defaultSystemColors());
            setColors(m_irc, QuorPreferences::defaultIRCColors());
        });
        pageLayout()->addWidget(restore, 0, Qt::AlignRight);
        // The first function copies the model's colours to the buttons, the second copies the
        // buttons' colours back. Both take the two lists in index order, so the order in which the
        // buttons were appended must stay that of the model.
        addBinding([this, p] {
            setColors(m_system, p->systemColors());
            setColors(m_irc, p->ircColors());
        }, [this, p] {
            const QList<QColor> system = colors(m_system);
            // The setters are called only when a colour differs, so storing an untouched page
            // writes nothing. The two lists are compared separately: a change to one IRC colour
            // leaves the system colours unwritten.
            if (system != p->systemColors())
                p->setSystemColors(system);
            const QList<QColor> irc = colors(m_irc);
            if (irc != p->ircColors())
                p->setIRCColors(irc);
        });
    }

private:
    // Makes one swatch. The chosen colour lives in the button's "color" property, which paint()
    // sets and colors() reads, so no separate list of colours has to be kept in step with the
    // buttons.
    QPushButton* colorButton(const QString& name, const QString& title)
    {
        auto* button = new QPushButton;
        button->setObjectName(name);
        button->setAccessibleName(title);
        button->setFixedSize(44, 22);
        // The button and title are captured by value because the click comes long after this
        // function has ended. The dialog starts from the colour on the button, which may be a pick
        // that has not been stored yet.
        connect(button, &QPushButton::clicked, this, [this, button, title] {
            auto* dialog = new QColorDialog(button->property("color").value<QColor>(), mainView());
            dialog->setObjectName(QStringLiteral("colorDialog"));
            dialog->setWindowTitle(title);
            // Nothing keeps a pointer to the dialog, so it has to delete itself when it closes,
            // whether a colour was chosen or not.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The signal comes when a colour is accepted, so cancelling leaves the button as it
            // was. Using the button as the context object ends the connection if the button is
            // destroyed first.
            connect(dialog, &QColorDialog::colorSelected, button,
                    [button](const QColor& color) { paint(button, color); });
            // open() returns at once and makes the dialog modal to its window. The result
            // therefore arrives through the signal above and cannot be read on the next line, and
            // the dialog must be on the heap.
            dialog->open();
        });
        return button;
    }
    static void paint(QPushButton* button, const QColor& color)
    {
        // The property holds the whole QColor and is what gets stored; the style sheet and tooltip
        // below are only its picture. The property and the style sheet must change together, or
        // the page would store a colour other than the one it shows.
        button->setProperty("color", color);
        // A border of its own keeps the style from drawing its shaded button face over the colour:
        // the swatch shows the colour exactly as stored.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #7a7a7a; }"
                                             "QPushButton:pressed, QPushButton:focus { border: 2px solid #3a3a3a; }")
                                  .arg(color.name()));
        // name() gives the form #rrggbb, for example #ff0000 for pure red, which leaves out any
        // alpha.
        button->setToolTip(color.name());
    }
    static void setColors(const QList<QPushButton*>& buttons, const QList<QColor>& colors)
    {
        // The loop ends with the shorter list, so a list of unexpected length cannot run past the
        // other one. Buttons beyond the colours given keep what they show.
        for (int i = 0; i < buttons.size() && i < colors.size(); ++i)
            paint(buttons[i], colors[i]);
    }
    static QList<QColor> colors(const QList<QPushButton*>& buttons)
    {
        QList<QColor> result;
        // Reads the colours back in button order, which makes result[i] the value for index i of
        // the model's list.
        for (QPushButton* button : buttons)
            result.append(button->property("color").value<QColor>());
        return result;
    }
    // The position of a button in these lists is the index of its colour in the model. The lists
    // do not own the buttons, which belong to the page's widgets. buildPage appends without
    // clearing, so it must run once for each pane.
    QList<QPushButton*> m_system;
    QList<QPushButton*> m_irc;
};

// ---- Text ------------------------------------------------------------------------------------

class TextPage : public QRFormPane {
protected:
    // Most fields here are plain reader and writer pairs. The fonts and the encoding need bindings
    // of their own, because their widgets may be unable to show the stored value and must not
    // replace it with the nearest one they have.
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Fonts"), QStringLiteral("fontsGroup"));
        addFont(QStringLiteral("ChannelViewFont"), tr("Channel text:"), [p] { return p->channelViewFont(); },
                [p](const QFont& f) { p->setChannelViewFont(f); });
        addFont(QStringLiteral("LineViewFont"), tr("Input line:"), [p] { return p->lineViewFont(); },
                [p](const QFont& f) { p->setLineViewFont(f); });
        // Zero is a real value here, meaning that the font decides the width, so this range starts
        // at 0 while the line counts on the interface page start at 1.
        addIntField(QStringLiteral("IndentWidth"), tr("Least nick column width (pixels, 0: as the font needs):"),
                    [p] { return p->indentWidth(); },
                    [p](int v) { p->setIndentWidth(v); }, integerIn(0, 2000, tr("The nick column width")));
        addGroup(tr("Lines"), QStringLiteral("linesGroup"));
        addCheckBox(QStringLiteral("UseTimeStamp"), tr("Show the time of each line"),
                    [p] { return p->useTimeStamp(); }, [p](bool v) { p->setUseTimeStamp(v); });
        addTextField(QStringLiteral("TimeFormat"), tr("Time format:"), [p] { return p->timeFormat(); },
                     [p](const QString& v) {
                         // The writer can be called with the text unchanged. Leaving early then
                         // avoids a notification that would make the message views redraw their
                         // times for nothing.
                         if (v == p->timeFormat())
                             return;
                         // The format is stored before the notification is posted, so that an
                         // observer that reads the preference in response finds the new one.
                         p->setTimeFormat(v);
                         // The message views show the times of their lines in it at once.
                         NotificationCenter::defaultCenter()->post(QStringLiteral("TimeFormatDidChange"), nullptr);
                     }, [](const QString& text) {
                         // Only a format with no characters at all is refused. The text is not
                         // trimmed, since blanks can be a deliberate part of a format.
                         return text.isEmpty() ? tr("The time format cannot be empty.") : QString();
                     });
        addCheckBox(QStringLiteral("UseServerMessagePrefix"), tr("Start server lines with a prefix"),
                    [p] { return p->useServerMessagePrefix(); }, [p](bool v) { p->setUseServerMessagePrefix(v); });
        addTextField(QStringLiteral("ServerMessagePrefix"), tr("Prefix:"), [p] { return p->serverMessagePrefix(); },
                     [p](const QString& v) { p->setServerMessagePrefix(v); });
        addCheckBox(QStringLiteral("UseEmoticons"), tr("Show emoticons as pictures"),
                    [p] { return p->emoticonsAreEnabled(); }, [p](bool v) { p->setEnableEmoticons(v); });
        // The value is a bare name and not a path, so a slash is refused along with blank text:
        // “classic” would pass, “sets/classic” would not.
        addTextField(QStringLiteral("EmoticonsFileName"), tr("Emoticon set:"), [p] { return p->emoticonsFileName(); },
                     [p](const QString& v) { p->setEmoticonsFileName(v); }, [](const QString& text) {
                         return text.trimmed().isEmpty() || text.contains(QLatin1Char('/'))
                                    ? tr("The emoticon set is the name of a set, without “/”.")
                                    : QString();
                     });
        auto* encoding = new QComboBox;
        encoding->setObjectName(QStringLiteral("GlobalTextEncoding"));
        // The item shows the name of the encoding and carries its number as data. The number is
        // what is stored, so neither the order of the list nor the wording of a name affects the
        // preference.
        for (quint32 number : TextCodec::availableEncodings())
            encoding->addItem(TextCodec::nameOfEncoding(number), number);
        currentForm()->addRow(tr("Text encoding:"), encoding);
        addBinding([p, encoding] {
            // findData() gives -1 when the stored encoding is not among those offered. The box
            // then shows no selection, instead of falling back to its first entry.
            const int index = encoding->findData(p->textEncoding());
            encoding->setCurrentIndex(index);
        }, [p, encoding] {
            // Without a selection there is nothing to store. This keeps a stored encoding that the
            // list does not offer, until the user picks another.
            if (encoding->currentIndex() >= 0)
                p->setTextEncoding(encoding->currentData().toUInt());
        });
        addGroup(tr("Received text"), QStringLiteral("filtersGroup"));
        addCheckBox(QStringLiteral("FilterColors"), tr("Remove colours"), [p] { return p->filterColors(); },
                    [p](bool v) { p->setFilterColors(v); });
        addCheckBox(QStringLiteral("FilterBold"), tr("Remove bold"), [p] { return p->filterBold(); },
                    [p](bool v) { p->setFilterBold(v); });
        addCheckBox(QStringLiteral("FilterItalic"), tr("Remove italics"), [p] { return p->filterItalic(); },
                    [p](bool v) { p->setFilterItalic(v); });
        addCheckBox(QStringLiteral("FilterUnderline"), tr("Remove underlining"), [p] { return p->filterUnderline(); },
                    [p](bool v) { p->setFilterUnderline(v); });
        addCheckBox(QStringLiteral("FilterReverse"), tr("Remove reverse"), [p] { return p->filterReverse(); },
                    [p](bool v) { p->setFilterReverse(v); });
    }

private:
    // Adds one row with a family list and a size box for a single font preference. The two widgets
    // cover only part of a QFont, so the writer changes just those parts in the stored font and
    // works out which of them the user touched.
    void addFont(const QString& name, const QString& label, std::function<QFont()> get,
                 std::function<void(const QFont&)> set)
    {
        auto* family = new QFontComboBox;
        family->setObjectName(name);
        auto* size = new QSpinBox;
        size->setObjectName(name + QStringLiteral("Size"));
        // The box clamps what it is given to this range. A stored size of 120 is shown as 96, yet
        // stays 120 unless the user changes the number, because the writer compares with what was
        // shown.
        size->setRange(4, 96);
        size->setSuffix(tr(" pt"));
        auto* row = new QHBoxLayout;
        row->addWidget(family, 1);
        row->addWidget(size);
        currentForm()->addRow(label, row);
        // The list shows the closest installed family: the stored one changes only when the user
        // picks another.
        auto shown = std::make_shared<std::pair<QString, int>>();
        // Both functions share one record of what the widgets showed after loading. It is taken
        // from the widgets and not from the font, so that a substituted family or a clamped size
        // does not look like a change by the user. The shared pointer keeps the record alive after
        // addFont has returned.
        addBinding([family, size, get, shown] {
            const QFont font = get();
            family->setCurrentFont(font);
            // pointSize() is -1 for a font whose size was set in pixels, and the box then shows
            // 11. That number is for display and is not stored unless the user changes it.
            size->setValue(font.pointSize() > 0 ? font.pointSize() : 11);
            *shown = {family->currentFont().family(), size->value()};
        }, [family, size, get, set, shown] {
            // The comparison is with the family shown on loading. If the stored family is missing
            // and the list shows a substitute, both sides are the substitute, and the missing
            // family stays in the preference.
            const bool newFamily = family->currentFont().family() != shown->first;
            const bool newSize = size->value() != shown->second;
            if (!newFamily && !newSize)
                return;
            // The change starts from the font as the model has it now, which keeps its weight,
            // slant and other attributes. Changing only the size from 11 to 14 leaves the stored
            // family alone, even if it is not installed.
            QFont font = get();
            if (newFamily)
                font.setFamily(family->currentFont().family());
            // Setting a point size also replaces a size in pixels, so it is done only when the
            // number was changed.
            if (newSize)
                font.setPointSize(size->value());
            set(font);
        });
    }
};

// ---- Connection ------------------------------------------------------------------------------

class ConnectionPage : public QRFormPane {
protected:
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Connections"), QStringLiteral("connectionsGroup"));
        addCheckBox(QStringLiteral("Reconnect"), tr("Reconnect when a connection is lost"),
                    [p] { return p->reconnectOnDisconnect(); }, [p](bool v) { p->setReconnectOnDisconnect(v); });
        addCheckBox(QStringLiteral("ShowMOTD"), tr("Show the message of the day"), [p] { return p->showMOTD(); },
                    [p](bool v) { p->setShowMOTD(v); });
        addCheckBox(QStringLiteral("ShowPing"), tr("Show server pings"), [p] { return p->showPing(); },
                    [p](bool v) { p->setShowPing(v); });
        addGroup(tr("Channels"), QStringLiteral("channelsGroup"));
        addCheckBox(QStringLiteral("AutoJoinInvite"), tr("Join channels I am invited to"),
                    [p] { return p->autoJoinInvite(); }, [p](bool v) { p->setAutoJoinInvite(v); });
        addCheckBox(QStringLiteral("AutoRejoinOnKick"), tr("Join again when kicked"),
                    [p] { return p->autoRejoinOnKick(); }, [p](bool v) { p->setAutoRejoinOnKick(v); });
        addCheckBox(QStringLiteral("AutoOpenQueryWindow"), tr("Open a query for each private message"),
                    [p] { return p->autoOpenQueryWindow(); }, [p](bool v) { p->setAutoOpenQueryWindow(v); });
        addCheckBox(QStringLiteral("WhoRequestOnJoin"), tr("Ask who is in a channel when joining"),
                    [p] { return p->whoRequestOnJoin(); }, [p](bool v) { p->setWhoRequestOnJoin(v); });
        addCheckBox(QStringLiteral("ShowUserAddress"), tr("Show users' addresses"),
                    [p] { return p->showUserAddress(); }, [p](bool v) { p->setShowUserAddress(v); });
        addGroup(tr("Services"), QStringLiteral("servicesGroup"));
        // The writer trims the address, and the check trims it too, so a pasted address with
        // blanks around it is judged in the form in which it is stored.
        addTextField(QStringLiteral("ExternalAddressBaseURL"), tr("Public address service:"),
                     [p] { return p->externalAddressBaseURL(); },
                     [p](const QString& v) { p->setExternalAddressBaseURL(v.trimmed()); },
                     addressServiceComplaint);
        addTextField(QStringLiteral("UpdateCheckBaseURL"), tr("Update check service:"),
                     [p] { return p->updateCheckBaseURL(); },
                     [p](const QString& v) { p->setUpdateCheckBaseURL(v.trimmed()); },
                     updateServiceComplaint);
    }
};

// ---- Messages --------------------------------------------------------------------------------

class MessagesPage : public QRFormPane {
protected:
    // The three default texts carry the Latin-1 check. The rest are independent switches in two
    // groups, and some kinds of message appear in both, so each box must be tied to the right
    // accessor.
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Default messages"), QStringLiteral("defaultMessagesGroup"));
        addTextField(QStringLiteral("DefaultQuitMessage"), tr("Quit:"), [p] { return p->defaultQuitMessage(); },
                     [p](const QString& v) { p->setDefaultQuitMessage(v); }, latin1Text(tr("The quit message")));
        addTextField(QStringLiteral("DefaultAwayMessage"), tr("Away:"), [p] { return p->defaultAwayMessage(); },
                     [p](const QString& v) { p->setDefaultAwayMessage(v); }, latin1Text(tr("The away message")));
        addTextField(QStringLiteral("DefaultLeaveMessage"), tr("Leave:"), [p] { return p->defaultLeaveMessage(); },
                     [p](const QString& v) { p->setDefaultLeaveMessage(v); }, latin1Text(tr("The leave message")));
        addGroup(tr("Also show in the console"), QStringLiteral("consoleGroup"));
        addCheckBox(QStringLiteral("ShowPrivateMsgsInConsole"), tr("Private messages"),
                    [p] { return p->privateMsgsInConsole(); }, [p](bool v) { p->setPrivateMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowNoticeMsgsInConsole"), tr("Notices"), [p] { return p->noticeMsgsInConsole(); },
                    [p](bool v) { p->setNoticeMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowUNoticeMsgsInConsole"), tr("Notices to me"),
                    [p] { return p->unoticeMsgsInConsole(); }, [p](bool v) { p->setUNoticeMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowCTCPMsgsInConsole"), tr("CTCP"), [p] { return p->ctcpMsgsInConsole(); },
                    [p](bool v) { p->setCTCPMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowDCCMsgsInConsole"), tr("DCC"), [p] { return p->dccMsgsInConsole(); },
                    [p](bool v) { p->setDCCMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowWallopMsgsInConsole"), tr("Wallops"), [p] { return p->wallopMsgsInConsole(); },
                    [p](bool v) { p->setWallopMsgsInConsole(v); });
        addCheckBox(QStringLiteral("ShowServerMsgsInConsole"), tr("Server messages"),
                    [p] { return p->serverMsgsInConsole(); }, [p](bool v) { p->setServerMsgsInConsole(v); });
        // “Notify” appears twice on this page with different preferences: this one is for the
        // console, and ShowNotifyMessage in the next group is for the channels.
        addCheckBox(QStringLiteral("ShowNotifyMsgsInConsole"), tr("Notify"), [p] { return p->notifyMsgsInConsole(); },
                    [p](bool v) { p->setNotifyMsgsInConsole(v); });
        addGroup(tr("Show in channels"), QStringLiteral("eventsGroup"));
        addCheckBox(QStringLiteral("ShowJoinMessage"), tr("Joins"), [p] { return p->showJoinMessage(); },
                    [p](bool v) { p->setShowJoinMessage(v); });
        addCheckBox(QStringLiteral("ShowLeaveMessage"), tr("Leaves"), [p] { return p->showLeaveMessage(); },
                    [p](bool v) { p->setShowLeaveMessage(v); });
        addCheckBox(QStringLiteral("ShowQuitMessage"), tr("Quits"), [p] { return p->showQuitMessage(); },
                    [p](bool v) { p->setShowQuitMessage(v); });
        addCheckBox(QStringLiteral("ShowKickMessage"), tr("Kicks"), [p] { return p->showKickMessage(); },
                    [p](bool v) { p->setShowKickMessage(v); });
        addCheckBox(QStringLiteral("ShowModeMessage"), tr("Mode changes"), [p] { return p->showModeMessage(); },
                    [p](bool v) { p->setShowModeMessage(v); });
        addCheckBox(QStringLiteral("ShowNickMessage"), tr("Nick changes"), [p] { return p->showNickMessage(); },
                    [p](bool v) { p->setShowNickMessage(v); });
        addCheckBox(QStringLiteral("ShowNotifyMessage"), tr("Notify"), [p] { return p->showNotifyMessage(); },
                    [p](bool v) { p->setShowNotifyMessage(v); });
    }
};

// ---- User info -------------------------------------------------------------------------------

class UserInfoPage : public QRFormPane {
protected:
    // The nicknames and the user name must be single words, so they share the noSpaces check with
    // mayBeEmpty false: each of them has to be filled in.
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("For new connections"), QStringLiteral("identityGroup"));
        addTextField(QStringLiteral("DefaultNickname"), tr("Nickname:"), [p] { return p->defaultNickname(); },
                     [p](const QString& v) { p->setDefaultNickname(v.trimmed()); }, noSpaces(tr("The nickname"), false));
        addTextField(QStringLiteral("DefaultAlternateNickname"), tr("Other nickname:"),
                     [p] { return p->defaultAlternateNickname(); },
                     [p](const QString& v) { p->setDefaultAlternateNickname(v.trimmed()); },
                     noSpaces(tr("The other nickname"), false));
        addTextField(QStringLiteral("DefaultUsername"), tr("User name:"), [p] { return p->defaultUsername(); },
                     [p](const QString& v) { p->setDefaultUsername(v.trimmed()); }, noSpaces(tr("The user name"), false));
        // A real name may consist of several words, so the noSpaces check does not fit here, and
        // the text is stored as typed.
        addTextField(QStringLiteral("DefaultRealname"), tr("Real name:"), [p] { return p->defaultRealname(); },
                     [p](const QString& v) { p->setDefaultRealname(v); });
    }
};

// ---- Logs ------------------------------------------------------------------------------------

class LogsPage : public QRFormPane {
protected:
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Logs"), QStringLiteral("logsGroup"));
        addCheckBox(QStringLiteral("EnableLogs"), tr("Keep logs"), [p] { return p->enableLogs(); },
                    [p](bool v) { p->setEnableLogs(v); });
        // The line edit is kept because the button below reads its start folder from it and writes
        // the chosen folder into it.
        QLineEdit* path = addTextField(QStringLiteral("LogsPath"), tr("Folder:"), [p] { return p->logsPath(); },
                                       [p](const QString& v) { p->setLogsPath(v); }, [](const QString& text) {
                                           return text.trimmed().isEmpty() ? tr("The logs folder cannot be empty.")
                                                                           : QString();
                                       });
        auto* choose = new QPushButton(tr("Choose..."));
        choose->setObjectName(QStringLiteral("chooseLogsPath"));
        currentForm()->addRow(QString(), choose);
        connect(choose, &QPushButton::clicked, this, [this, path] {
            // The dialog starts from the text in the field, not from the model, so an edit that
            // has not been stored yet is respected.
            auto* dialog = new QFileDialog(mainView(), tr("Choose"), path->text());
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The path field is the context object, so the connection ends with the field, and the
            // function cannot run on a deleted widget. Cancelling the dialog sends no signal and
            // leaves the field alone.
            connect(dialog, &QFileDialog::fileSelected, path, [path](const QString& folder) {
                // The dialog returns a folder without a final slash, so one is added: “/var/logs”
                // becomes “/var/logs/”. The root folder “/” already ends in one and is not
                // doubled.
                path->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
            });
            // open() does not wait for the answer, so the dialog outlives this function and relies
            // on WA_DeleteOnClose to be freed.
            dialog->open();
        });
        addCheckBox(QStringLiteral("DailyLog"), tr("A new file each day"), [p] { return p->dailyLog(); },
                    [p](bool v) { p->setDailyLog(v); });
        addCheckBox(QStringLiteral("AppendLog"), tr("Add to existing files"), [p] { return p->appendLog(); },
                    [p](bool v) { p->setAppendLog(v); });
        addGroup(tr("Keep logs of"), QStringLiteral("logKindsGroup"));
        addCheckBox(QStringLiteral("ChannelLog"), tr("Channels"), [p] { return p->channelLog(); },
                    [p](bool v) { p->setChannelLog(v); });
        addCheckBox(QStringLiteral("QueryLog"), tr("Queries"), [p] { return p->queryLog(); },
                    [p](bool v) { p->setQueryLog(v); });
        addCheckBox(QStringLiteral("ConnectionLog"), tr("Consoles"), [p] { return p->connectionLog(); },
                    [p](bool v) { p->setConnectionLog(v); });
        addCheckBox(QStringLiteral("DCCChatLog"), tr("DCC chats"), [p] { return p->dccChatLog(); },
                    [p](bool v) { p->setDCCChatLog(v); });
    }
};

// ---- Sounds ----------------------------------------------------------------------------------

class SoundsPage : public QRFormPane {
protected:
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Sounds"), QStringLiteral("soundsGroup"));
        addCheckBox(QStringLiteral("EnableSounds"), tr("Play sounds"), [p] { return p->enableSounds(); },
                    [p](bool v) { p->setEnableSounds(v); });
        // Here zero is within the range, as silence is a sensible volume, whereas the opacity on
        // the interface page has to stay above it.
        addRealField(QStringLiteral("SoundVolume"), tr("Volume (0 to 1):"), [p] { return p->soundVolume(); },
                     [p](double v) { p->setSoundVolume(float(v)); }, numberIn(0.0, 1.0, tr("The volume")));
    }
};

// ---- Flood -----------------------------------------------------------------------------------

class FloodPage : public QRFormPane {
protected:
    // The first group concerns lines that come in and the second the pace of lines that go out.
    // Their settings are independent of each other.
    void buildPage() override
    {
        QuorPreferences* p = preferences();
        addGroup(tr("Received floods"), QStringLiteral("floodGroup"));
        addCheckBox(QStringLiteral("FloodProtection"), tr("Protect against floods"),
                    [p] { return p->floodProtection(); }, [p](bool v) { p->setFloodProtection(v); });
        addCheckBox(QStringLiteral("FloodWarning"), tr("Warn me of floods"), [p] { return p->floodWarning(); },
                    [p](bool v) { p->setFloodWarning(v); });
        // A sender may send a burst of FloodAfter lines, then FloodRate lines a second.
        addIntField(QStringLiteral("FloodAfter"), tr("Lines at once before the rate counts:"),
                    [p] { return p->floodAfter(); }, [p](int v) { p->setFloodAfter(v); },
                    integerIn(1, 3600, tr("The lines at once")));
        addIntField(QStringLiteral("FloodRate"), tr("Lines a second after them:"), [p] { return p->floodRate(); },
                    [p](int v) { p->setFloodRate(v); }, integerIn(1, 1000, tr("The lines a second")));
        addGroup(tr("Sending"), QStringLiteral("sendGroup"));
        // The interval can be a fraction of a second, hence a real field. It has to be positive,
        // and no upper limit is given here.
        addRealField(QStringLiteral("DataQueueTimeout"), tr("Queued lines every (seconds):"),
                     [p] { return p->dataQueueTimeout(); }, [p](double v) { p->setDataQueueTimeout(float(v)); },
                     positiveNumber(tr("The send interval")));
    }
};

// ---- Plug-ins --------------------------------------------------------------------------------

class PluginsPage : public QRPreferencePane {
protected:
    // This page shows information and stores nothing, so it derives from the plain pane and builds
    // its widget itself, with no bindings. Each way out returns a complete view, with either the
    // plug-ins or a sentence saying why there are none.
    QWidget* assignMainView() override
    {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("PluginsPage"));
        auto* layout = new QVBoxLayout(view);
        auto* list = new QTextBrowser;
        list->setObjectName(QStringLiteral("plugInsList"));
        list->setMinimumSize(420, 240);
        layout->addWidget(list);
        // Both the host and its catalogue may be null. The two cases are joined into one null
        // pointer and answered with the same message.
        const QRPlugInCatalogue* catalogue = host() ? host()->plugInCatalogue() : nullptr;
        if (!catalogue) {
            list->setPlainText(tr("The plug-in information is not available: plug-ins are not loaded by "
                                  "this version of Quor."));
            return view;
        }
        const QList<QRPlugInInfo> plugIns = catalogue->plugIns();
        // An empty catalogue is a different case from a missing one: plug-ins can be listed, but
        // there are none, and the text says so.
        if (plugIns.isEmpty()) {
            list->setPlainText(tr("No plug-ins are installed."));
            return view;
        }
        QString html;
        for (const QRPlugInInfo& info : plugIns) {
            // The texts come from the plug-ins, so they are escaped: a name such as “A<B” is shown
            // as written and not read as markup. They are passed to a single arg() call, which
            // fills the places in one pass, so a “%2” inside a name is not taken for a place to
            // fill.
            html += QStringLiteral("<p><b>%1</b> %2<br>%3<br><small>%4 %5</small></p>")
                        .arg(info.displayName.toHtmlEscaped(), info.version.toHtmlEscaped(),
                             info.comment.toHtmlEscaped(), info.author.toHtmlEscaped(),
                             info.copyright.toHtmlEscaped());
            // A plug-in may offer a widget of its own, which is placed below the list in catalogue
            // order. When there is none, the plug-in has just its paragraph of text.
            if (QWidget* infoView = catalogue->infoView(info.name))
                layout->addWidget(infoView);
        }
        // The paragraphs are gathered first and set once, because setHtml() replaces the whole
        // content of the browser.
        list->setHtml(html);
        return view;
    }
};

// Turns a page class into a plain function that the table can hold, since a constructor has no
// address to store. Each call gives a new page, and the caller has to take ownership of it.
template <class P>
QRPreferencePane* make()
{
    return new P;
}

} // namespace

namespace QRPrefsPages {

// The single source for the pages. Identifiers are looked up in it by exact spelling and are not
// translated, so they must stay as they are when a label is reworded.
const QList<Page>& pages()
{
    using R = OverviewRow;
    // The table is built on the first call and not changed afterwards, so pointers to its rows
    // stay valid while the program runs. The order of the rows and the toolbar places are
    // separate: UserInfo stands after Messages but has place 5 before its 6. The places run from 1
    // to 14 without repeats, which a new row should respect. The four bundle rows have neither a
    // maker nor a theme icon.
    static const QList<Page> table{
        // name, toolbar label, overview label, overview row, toolbar place, in the default toolbar,
        // maker (null: a bundle), theme icon, style icon
        {"Interface", QT_TRANSLATE_NOOP("QRPrefsController", "Interface"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Interface"), R::LookAndFeel, 1, true, make<InterfacePage>,
         "preferences-desktop", QStyle::SP_ComputerIcon},
        {"Colors", QT_TRANSLATE_NOOP("QRPrefsController", "Colors"), QT_TRANSLATE_NOOP("QRPrefsController", "Colors"),
         R::LookAndFeel, 2, true, make<ColorsPage>, "preferences-desktop-color", QStyle::SP_DesktopIcon},
        {"Text", QT_TRANSLATE_NOOP("QRPrefsController", "Text"), QT_TRANSLATE_NOOP("QRPrefsController", "Text"),
         R::LookAndFeel, 3, true, make<TextPage>, "preferences-desktop-font", QStyle::SP_FileDialogDetailedView},
        {"Connection", QT_TRANSLATE_NOOP("QRPrefsController", "Connection"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Connection"), R::IRC, 4, true, make<ConnectionPage>, "network-wired",
         QStyle::SP_DriveNetIcon},
        {"Messages", QT_TRANSLATE_NOOP("QRPrefsController", "Messages"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Messages"), R::IRC, 6, true, make<MessagesPage>, "mail-message",
         QStyle::SP_MessageBoxInformation},
        {"UserInfo", QT_TRANSLATE_NOOP("QRPrefsController", "User Info"),
         QT_TRANSLATE_NOOP("QRPrefsController", "User info"), R::IRC, 5, false, make<UserInfoPage>, "user-info",
         QStyle::SP_DirHomeIcon},
        {"Pondrel", QT_TRANSLATE_NOOP("QRPrefsController", "CTCP & DCC"),
         QT_TRANSLATE_NOOP("QRPrefsController", "CTCP & DCC"), R::General, 8, true, nullptr, nullptr, 0},
        {"Logs", QT_TRANSLATE_NOOP("QRPrefsController", "Logs"), QT_TRANSLATE_NOOP("QRPrefsController", "Logs"),
         R::General, 9, true, make<LogsPage>, "text-x-generic", QStyle::SP_FileIcon},
        {"Sounds", QT_TRANSLATE_NOOP("QRPrefsController", "Sounds"), QT_TRANSLATE_NOOP("QRPrefsController", "Sounds"),
         R::LookAndFeel, 7, false, make<SoundsPage>, "audio-volume-high", QStyle::SP_MediaVolume},
        {"Flood", QT_TRANSLATE_NOOP("QRPrefsController", "Flood"), QT_TRANSLATE_NOOP("QRPrefsController", "Flood"),
         R::Security, 10, false, make<FloodPage>, "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"Antispam", QT_TRANSLATE_NOOP("QRPrefsController", "Antispam"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Antispam"), R::Security, 11, false, nullptr, nullptr, 0},
        {"Ident", QT_TRANSLATE_NOOP("QRPrefsController", "Ident"), QT_TRANSLATE_NOOP("QRPrefsController", "Ident"),
         R::IRC, 12, false, nullptr, nullptr, 0},
        {"Plugins", QT_TRANSLATE_NOOP("QRPrefsController", "PlugIns"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Plugins"), R::General, 13, false, make<PluginsPage>,
         "application-x-addon", QStyle::SP_FileDialogContentsView},
        {"Sonavis", QT_TRANSLATE_NOOP("QRPrefsController", "Audio & Video"),
         QT_TRANSLATE_NOOP("QRPrefsController", "Audio & Video"), R::General, 14, false, nullptr, nullptr, 0},
    };
    return table;
}

// Gives the translated heading of one row of the overview. The translation is looked up at each
// call, so it follows the translator installed at that time.
QString overviewTitle(OverviewRow row)
{
    switch (row) {
    case OverviewRow::LookAndFeel:
        return QCoreApplication::translate("QRPrefsController", "Look & Feel");
    case OverviewRow::IRC:
        return QCoreApplication::translate("QRPrefsController", "IRC");
    case OverviewRow::General:
        return QCoreApplication::translate("QRPrefsController", "General");
    case OverviewRow::Security:
        return QCoreApplication::translate("QRPrefsController", "Security and Protection");
    }
    // Reached only by a value that is none of the four rows, which then has an empty heading. A
    // row added to the enumeration needs a case above to get a title.
    return {};
}

// The table holds the untranslated text, and translating it here instead of in the static table
// keeps the language from being fixed at the first use. The context must be the one given to
// QT_TRANSLATE_NOOP in the table, or the translation is not found.
QString Page::toolbarLabel() const
{
    return QCoreApplication::translate("QRPrefsController", toolbar);
}

// The overview has its own text because the two can differ: the Plugins page is “PlugIns” in the
// toolbar and “Plugins” in the overview.
QString Page::overviewLabel() const
{
    return QCoreApplication::translate("QRPrefsController", overview);
}

// Finds a row by its identifier, comparing exactly, including case. A name without a row, such as
// “ShowAll”, gives null. The pointer leads into the static table, so it must not be deleted.
const Page* page(const QString& name)
{
    for (const Page& row : pages())
        if (row.identifier() == name)
            return &row;
    return nullptr;
}

QRPreferencePane* makePage(const QString& name)
{
    const Page* row = page(name);
    // Null has two meanings here: the name is unknown, or its page is a bundle and has no maker. A
    // caller that needs to tell them apart can ask page(). Otherwise the page is new at each call
    // and belongs to the caller.
    return row && row->make ? row->make() : nullptr;
}

QIcon iconForPage(const QString& name)
{
    const Page* row = page(name);
    // The theme icon decides, not the style icon: the bundle rows have 0 for the latter, which is
    // itself a valid standard pixmap number. They get an empty icon here, as an unknown name does.
    if (!row || !row->themeIcon)
        return {};
    // The standard icon of the style is the fallback for a desktop theme that lacks the named one.
    // It is fetched in either case, so the application object must exist before this is called.
    return QIcon::fromTheme(QString::fromLatin1(row->themeIcon),
                            QApplication::style()->standardIcon(QStyle::StandardPixmap(row->styleIcon)));
}

} // namespace QRPrefsPages
