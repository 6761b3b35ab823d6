// Filling a response row from a stored response and building the response back from the row.
#include "QRActionResponseRow.h"

#include "QRActionColorWell.h"
#include "QRActionPopUp.h"
#include "QRActionResponse.h"
#include "QRVoicePopUp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// An index outside the items, such as the -1 of a failed findData or findText, leaves the
// selection as it is. With five items, 0 to 4 are accepted.
void selectIndex(QComboBox* popUp, int index)
{
    if (index >= 0 && index < popUp->count())
        popUp->setCurrentIndex(index);
}

} // namespace

// Expects a response of this row's kind: the switch goes by the row, and only the controls built
// for that kind are non-null. Selecting items from code emits no activated signal, so filling
// triggers neither the request for the sound list nor the voice pop-up's reset of m_wantedVoice.
void QRActionResponseRow::fill(const QRActionResponse& response)
{
    switch (kind()) {
    case QRActionResponse::Highlight:
        m_colorWell->setColor(response.highlightColor());
        m_stylePopUp->selectTag(response.highlightStyle());
        break;
    case QRActionResponse::SendChannelMessage: m_firstField->setText(response.channelMessage()); break;
    case QRActionResponse::SendPrivateMessage:
        m_firstField->setText(response.privateMessageNick());
        m_secondField->setText(response.privateMessage());
        break;
    case QRActionResponse::SendNotice:
        m_firstField->setText(response.noticeNick());
        m_secondField->setText(response.notice());
        break;
    case QRActionResponse::Kick: m_firstField->setText(response.reason()); break;
    case QRActionResponse::Ban: selectIndex(m_indexPopUp, response.banMask()); break;
    case QRActionResponse::PlaySound: {
        const int index = m_menuPopUp->findData(response.soundPath(), Qt::UserRole, Qt::MatchExactly);
        // An empty path is passed on as -1 whatever the search found, so it cannot select an item
        // that has no file name.
        selectIndex(m_menuPopUp, response.soundPath().isEmpty() ? -1 : index);
        break;
    }
    case QRActionResponse::ExecuteScript: m_firstField->setText(response.scriptCode()); break;
    case QRActionResponse::BounceDockIcon: selectIndex(m_indexPopUp, response.bounceType()); break;
    case QRActionResponse::Notify: m_stickyBox->setChecked(response.stickyGrowlNotify()); break;
    case QRActionResponse::SpeakString: {
        const int index = m_menuPopUp->findText(response.speakVoice(), Qt::MatchExactly);
        selectIndex(m_menuPopUp, index);
        // m_menuPopUp is held as a plain QComboBox, so the cast is needed to ask whether the
        // voices are still being listed.
        const auto* voices = qobject_cast<QRVoicePopUp*>(m_menuPopUp);
        // A missing voice is remembered only while the listing runs. After that, a voice the menu
        // lacks is dropped and response() reports the one the pop-up shows. The reset also forgets
        // a voice kept by an earlier fill.
        if (index < 0 && voices && voices->isLoading())
            m_wantedVoice = response.speakVoice();
        else
            m_wantedVoice.reset();
        m_firstField->setText(response.speakString());
        break;
    }
    case QRActionResponse::RunUserScript: m_firstField->setText(response.appleScriptPath()); break;
    default: break;
    }
}

// Does nothing unless fill() left a voice waiting and the user has chosen none since. If the name
// is still not found, the selection stays, and clearing m_wantedVoice makes response() read the
// pop-up from then on.
void QRActionResponseRow::voicesListed()
{
    if (!m_wantedVoice || kind() != QRActionResponse::SpeakString)
        return;
    selectIndex(m_menuPopUp, m_menuPopUp->findText(*m_wantedVoice, Qt::MatchExactly));
    m_wantedVoice.reset();
}

// Starts from a fresh response of the row's kind and copies the controls into it, the reverse of
// fill(). Texts are tested with isEmpty() and not trimmed, so a single space counts as filled in.
std::optional<QRActionResponse> QRActionResponseRow::response() const
{
    QRActionResponse response(kind());
    switch (kind()) {
    case QRActionResponse::Highlight:
        if (!m_colorWell->color().isValid())
            return std::nullopt;
        response.setHighlightColor(m_colorWell->color());
        // The plain style keeps the response's own value: the line gets the colour only.
        if (m_stylePopUp->selectedTag() != QRActionResponse::PlainStyle)
            response.setHighlightStyle(m_stylePopUp->selectedTag());
        return response;
    case QRActionResponse::SendChannelMessage:
        if (m_firstField->text().isEmpty())
            return std::nullopt;
        response.setChannelMessage(m_firstField->text());
        return response;
    case QRActionResponse::SendPrivateMessage:
    case QRActionResponse::SendNotice:
        if (m_firstField->text().isEmpty() || m_secondField->text().isEmpty())
            return std::nullopt;
        // The setters take the text first and the nick second, the reverse of the fields' order on
        // screen.
        if (kind() == QRActionResponse::SendNotice)
            response.setNotice(m_secondField->text(), m_firstField->text());
        else
            response.setPrivateMessage(m_secondField->text(), m_firstField->text());
        return response;
    // Kinds without controls have nothing that could be incomplete, so these three always yield a
    // response.
    case QRActionResponse::GiveOp: response.setGiveOp(true); return response;
    case QRActionResponse::DeOp: response.setDeOp(true); return response;
    case QRActionResponse::GiveVoice: response.setGiveVoice(true); return response;
    // An empty reason is accepted here, unlike an empty text in the message kinds.
    case QRActionResponse::Kick: response.setKick(true, m_firstField->text()); return response;
    case QRActionResponse::Ban: response.setBanMask(m_indexPopUp->currentIndex()); return response;
    case QRActionResponse::IgnoreMessage: response.setIgnoreMessage(true); return response;
    case QRActionResponse::PlaySound: {
        // The item that opens the sound list has no name in this role, so a row left on it yields
        // nothing.
        const QString name = m_menuPopUp->currentData(Qt::UserRole).toString();
        if (name.isEmpty())
            return std::nullopt;
        response.setSoundPath(name);
        return response;
    }
    case QRActionResponse::ExecuteScript:
        if (m_firstField->text().isEmpty())
            return std::nullopt;
        response.setScriptCode(m_firstField->text());
        return response;
    case QRActionResponse::BounceDockIcon: response.setBounceDockIcon(true, m_indexPopUp->currentIndex()); return response;
    case QRActionResponse::Notify:
        response.setNotifyWithGrowl(true);
        response.setStickyGrowlNotify(m_stickyBox->isChecked());
        return response;
    case QRActionResponse::SpeakString: {
        // A waiting voice wins over the pop-up's text: if the rule has voice B and the pop-up
        // still shows another entry, B is stored. Saving before the voices arrive therefore keeps
        // the rule's voice.
        const QString voice = m_wantedVoice.value_or(m_menuPopUp->currentText());
        if (voice.isEmpty() || m_firstField->text().isEmpty())
            return std::nullopt;
        response.setSpeakVoice(voice);
        response.setSpeakString(m_firstField->text());
        return response;
    }
    case QRActionResponse::RunUserScript:
        if (m_firstField->text().isEmpty())
            return std::nullopt;
        response.setAppleScriptPath(m_firstField->text());
        return response;
    // The stop kind ends here: the rule holds it as a flag of its own, which fillResponses() reads
    // through stopEvaluatingActions().
    default: return std::nullopt;
    }
}
