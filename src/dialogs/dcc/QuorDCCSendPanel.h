#pragma once
// The file chooser for a DCC send: a file dialog with controls below its browser for the target
// nick ("Send to:"), the block size ("Buffer:", 512 to 65536, 8192 at first), "Fast Send" (no
// acknowledgements), whether to bring the DCC activity window to the front, "Use secure
// connection (SSL/TLS)" and the IRC connection to offer through. The connection list is made when
// the panel opens, one item per registered connection, by context id: the caller resolves the id
// when the panel ends, so a connection closed meanwhile is reported, never used. A file is taken
// only with a nick. It only collects the answers. Main thread only.
#include <QFileDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QuorConnectionController;

class QuorDCCSendPanel : public QFileDialog {
    Q_OBJECT
public:
    // The block sizes of the "Buffer:" pop-up, by index.
    static constexpr int BufferSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
    static constexpr int DefaultBufferIndex = 4;

    // nick may be empty; directory empty: the receive folder; connectionID 0: the current
    // connection of the registry. openVisor: the preset of the activity window box.
    QuorDCCSendPanel(QuorConnectionController* connections, const QString& nick, const QString& directory,
                     int connectionID, bool openVisor, QWidget* parent = nullptr);

    QString nick() const;
    int connectionID() const;
    int bufferSize() const;
    bool turbo() const;
    bool useSSL() const;
    bool openDCCVisor() const;

    void setTargetNick(const QString& nick);
    void setSendBuffer(int index);
    void setTurbo(bool on);
    void setUseSSL(bool on);
    void setOpenDCCVisor(bool on);
    void selectConnectionID(int contextID);
    // Whether a file is taken only with a connection chosen (on at first); a send that offers
    // nothing over IRC needs none.
    void setConnectionRequired(bool on) { m_connectionRequired = on; }

    QLineEdit* nickField() const { return m_nick; }
    QComboBox* bufferPopUp() const { return m_buffer; }
    QComboBox* connectionsPopUp() const { return m_connections; }
    QCheckBox* turboBox() const { return m_turbo; }
    QCheckBox* sslBox() const { return m_ssl; }
    QCheckBox* visorBox() const { return m_visor; }

    void accept() override;

private:
    QWidget* buildAccessoryView();
    void fillConnections(QuorConnectionController* connections);

    QLineEdit* m_nick = nullptr;
    QComboBox* m_buffer = nullptr;
    QCheckBox* m_turbo = nullptr;
    QCheckBox* m_visor = nullptr;
    QCheckBox* m_ssl = nullptr;
    QComboBox* m_connections = nullptr;
    bool m_connectionRequired = true;
};
