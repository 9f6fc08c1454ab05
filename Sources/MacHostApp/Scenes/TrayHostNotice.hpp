#pragma once

#include <QLabel>

namespace MacHostApp {

class LanguageOverride;

// The window's line for a desktop without a tray host: where Zembly went when the window closes
// and how to bring the window back. In the language in force, laid out in its direction.
class TrayHostNotice : public QLabel {
    Q_OBJECT

public:
    explicit TrayHostNotice(LanguageOverride& languages, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    LanguageOverride& languages_;
};

} // namespace MacHostApp
