#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace MacHostApp {

// A centred line that says what is missing, with an optional link that opens a web page in the
// browser.
class StatusPrompt : public QWidget {
    Q_OBJECT

public:
    struct Link {
        const char* titleKey;
        QUrl url;
        friend bool operator==(const Link&, const Link&) = default;
    };

    explicit StatusPrompt(QWidget* parent = nullptr);

    // `titleKey` and a link's key are source texts, shown in the language in force.
    void setPrompt(const char* titleKey, std::optional<Link> link);

    QString title() const;
    const std::optional<Link>& link() const { return link_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* title_;
    QLabel* linkLabel_;
    const char* titleKey_ = "";
    std::optional<Link> link_;
};

} // namespace MacHostApp
