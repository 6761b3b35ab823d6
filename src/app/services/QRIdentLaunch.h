#pragma once
// Starts the ident daemon and sets it answering, for a user who turned ident on. When it started
// but could not answer (port 113 taken, or it never said it was ready), the user may try again or
// go on without it; a refused authorisation is not asked about again. Main thread only.

class QuorWindowController;

class QRIdentLaunch {
public:
    QRIdentLaunch() = delete;

    // Asks over the main window of windows; a failure not asked about is a line of its console.
    static void start(QuorWindowController* windows);
};
