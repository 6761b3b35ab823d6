#pragma once
// The "CTCP & DCC" page: which CTCP and DCC requests are ignored or accepted by themselves, where
// received files go and what happens when a file exists already, the DCC buffer size, port range,
// accept time-out and local address, and the file types whose DCC offers are refused. Values that
// cannot work (ports outside 1024-65535 or the lowest above the highest, a local address that is
// not an IPv4 address, a time-out that is not above 0) are refused at their field and never
// stored. Main thread only.

#include "QRFormPane.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class QRPondrelPane : public QRFormPane {
    Q_OBJECT
public:
    // The buffer sizes offered.
    static const QList<int>& bufferSizes();

    bool initWithBundle(const QRPaneBundle& bundle, QRPreferencePaneHost* host) override;

    // The working copy of the file types, as the table shows it.
    QList<QVariantMap> fileTypes() const { return m_dccFileTypes; }
    // The folder for received files as item 0 of the folder pop-up holds it.
    QString receiveFolder() const;
    // Sets item 0 of the folder pop-up to folder (what the folder panel does on OK).
    void setReceiveFolder(const QString& folder);

    void addTypeAction();
    void removeTypeAction();
    void restoreDefaultsAction();
    void getExternalAddressAction();
    void externalIPDidGet(const QString& address);

protected:
    void buildPage() override;
    void loadExtra() override;
    void storeExtra() override;

private:
    void dccRecvPathAction(int index);
    void reloadTable();
    void tableItemChanged(int row, int column);
    void ignoreCTCPRequestsAction();

    QCheckBox* m_ignoreCTCP = nullptr;
    QCheckBox* m_ignoreCTCPSound = nullptr;
    QCheckBox* m_openDCCVisor = nullptr;
    QComboBox* m_dccRecvPath = nullptr;
    QComboBox* m_dccBufferSize = nullptr;
    QLineEdit* m_dccMinPort = nullptr;
    QLineEdit* m_dccMaxPort = nullptr;
    QButtonGroup* m_autoRecvOper = nullptr;
    QButtonGroup* m_manuallyRecvOper = nullptr;
    QLineEdit* m_realLocalAddress = nullptr;
    QCheckBox* m_autoConfLocalAddress = nullptr;
    QLabel* m_addressNote = nullptr;
    QTableWidget* m_dccFileTable = nullptr;
    QList<QVariantMap> m_dccFileTypes;
    bool m_filling = false;
};
