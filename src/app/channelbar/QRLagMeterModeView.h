#pragma once
// The channel-mode discs of the topic bar drawn over a lag meter: a bar that fills with the
// current connection's lag, from 0 to 10 seconds (full at 10 and beyond). It follows the lag
// probes the current connection announces ("ServerLagDidSend", "ServerLagDidReceive") while the
// preference "EnableLagMeter" is on; a probe that gets no answer within 10 seconds fills it; a
// connection that is not connected empties it. Probes of other connections are ignored. Main
// thread only.

#include "QRModeView.h"

#include <QTimer>
#include <functional>

class QRContext;
struct Notification;

class QRLagMeterModeView : public QRModeView {
    Q_OBJECT
public:
    using CurrentConnection = std::function<QRContext*()>;
    // The meter's colour (its top row; it darkens toward the bottom).
    static QColor meterColor();

    // currentConnection answers the connection whose lag is shown (the connection controller's
    // current one in the program).
    explicit QRLagMeterModeView(CurrentConnection currentConnection, QWidget* parent = nullptr);
    ~QRLagMeterModeView() override;

    double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; update(); }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; update(); }
    double value() const { return m_value; }
    // Redraws when the value changes.
    void setValue(double value);
    // Starts at the minimum; on, follows the probes; off, stops following them.
    void setCheckLagTime(bool check);
    bool checksLagTime() const { return m_checking; }
    // The width of the filled part for the value.
    int meterWidth() const;
    static QString plainToolTip();
    static QString lagToolTip(double lag);
    bool fallBackPending() const { return m_fallBack.isActive(); }

    // The current connection changed: its last measured lag is shown, and a fall-back of the
    // previous one is dropped.
    void showConnection(QRContext* connection);

    // The probe handlers (also for tests).
    void serverLagDidSend(QRContext* connection);
    void serverLagDidReceive(QRContext* connection, double lag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isCurrent(QRContext* connection) const;

    CurrentConnection m_currentConnection;
    QTimer m_fallBack;
    double m_minValue = 0;
    double m_maxValue = 10;
    double m_value = 0;
    bool m_checking = false;
};
