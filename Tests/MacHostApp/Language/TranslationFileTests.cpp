// Reads every translation source: complete, one context, and each translation carrying the
// placeholders of its source.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One <message> element of a translation file, tagged with the context name that was read last
// before it.
struct Message {
    std::string context;
    QString source;
    std::vector<QString> translations; // one, or one per plural form
    // Set to false when the <translation> element has a non-empty type attribute, for example
    // "unfinished".
    bool finished = true;
};

// Walks the XML as a flat stream of tokens, not as nested elements. Each <name> sets the context
// for the messages that follow it. Source, translation and numerusform elements fill in the most
// recent message, so they rely on a <message> having opened first.
std::vector<Message> readMessages(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    std::string context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText().toStdString();
        } else if (xml.name() == u"message") {
            messages.push_back({context, {}, {}, true});
        } else if (xml.name() == u"source") {
            messages.back().source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            // An attribute that is missing reads as an empty string here, so only a translation
            // with no type counts as finished.
            messages.back().finished = type.isEmpty();
        } else if (xml.name() == u"numerusform") {
            messages.back().translations.push_back(xml.readElementText());
        }
        // Checked after the chain so that the token right after a <translation> start can be
        // looked at.
        if (xml.name() == u"translation" && !xml.hasError()) {
            // A plain translation's text; numerus forms are read as their own elements.
            QXmlStreamReader::TokenType next = xml.readNext();
            // An empty <translation/> gives an end element here, not characters, so nothing is
            // added and the empty-translations check in the test fails for it.
            if (next == QXmlStreamReader::Characters && !xml.isWhitespace())
                messages.back().translations.push_back(xml.text().toString());
        }
    }
    // Checked after the loop because atEnd() also turns true when the reader stops on an error.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// The placeholders of a text, positional ones by their position, in order otherwise.
std::multiset<std::string> placeholders(const QString& text) {
    // Matches %@ and %lld, each with an optional "n$" position. "%%" is removed first, so in
    // "100%%@" the "@" is not taken for a placeholder.
    static const QRegularExpression pattern(QStringLiteral("%(?:(\\d+)\\$)?(@|lld)"));
    std::multiset<std::string> found;
    int next = 1;
    auto matches = pattern.globalMatch(QString(text).replace(QStringLiteral("%%"), QString()));
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Only unnumbered placeholders take and advance the counter. "%@ %lld" gives {1@, 2lld}
        // and "%2$lld %1$@" gives {1@, 2lld} as well, so a translation may reorder its arguments
        // by position and still match.
        const int position = match.captured(1).isEmpty() ? next++ : match.captured(1).toInt();
        found.insert(std::to_string(position) + match.captured(2).toStdString());
    }
    return found;
}

// Each code names the file zembly_<code>.ts in the translations folder.
const std::vector<const char*> codes = {"en", "zh-Hans", "zh-Hant", "es", "pt",
                                        "fr", "ar",      "hi",      "id"};

// Every text the application shows through a translation.
const std::set<QString> sourceTexts = {
    "Ollama 未运行, 无法开启代理", "代理启动失败: %@", "开启安全远程连接失败: %@",
    "先开启代理再开公网隧道", "未找到 cloudflared (App 内置缺失且系统未安装)",
    "隧道启动失败: %@", "重置 Key 失败: %@", "安全远程连接",
    "局域网直连", "P2P 直连", "Zembly", "live", "准备就绪 · 开启后手机可扫码连接", "开启分享",
    "未检测到 Ollama", "前往安装", "请先启动 Ollama", "用手机 App 扫码连接", "正在准备连接码…",
    "连接码", "复制", "已复制", "等待手机扫码连接", "已连接 %lld 台手机 · %@", "已连接 %lld 台手机",
    "Bridge running", "Bridge idle", "语言: %@", "关闭分享", "复制连接码", "复制 API Key",
    "重置 API Key", "Zembly v%@", "退出 Zembly", "跟随系统",
    "无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。",
    "系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。",
    "密钥环中的数据已损坏", "找不到密钥环服务", "密钥环已锁定", "没有默认密钥环", "密钥环服务出错 (%lld)",
    "端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。",
    "设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。",
    "设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。",
    "设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。", "等待系统密钥环…",
    "此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口",
};

// For each language, every message must be in the MacHostApp context, finished, non-empty and
// carrying its source's placeholders. Each source may appear only once, and the set of sources
// must equal sourceTexts exactly, so an extra text fails as well as a missing one.
TEST(TranslationFileTests, EveryLanguageTranslatesEveryTextWithItsPlaceholders) {
    const QDir folder(QStringLiteral(ZEMBLY_TRANSLATIONS_DIR));
    for (const char* code : codes) {
        const QString path = folder.filePath(QStringLiteral("zembly_%1.ts").arg(code));
        std::set<QString> seen;
        for (const Message& message : readMessages(path)) {
            const std::string where = std::string(code) + ": " + message.source.toStdString();
            EXPECT_EQ(message.context, "MacHostApp") << where;
            EXPECT_TRUE(message.finished) << where;
            EXPECT_FALSE(message.translations.empty()) << where;
            for (const QString& translation : message.translations) {
                EXPECT_FALSE(translation.trimmed().isEmpty()) << where;
                EXPECT_EQ(placeholders(translation), placeholders(message.source))
                    << where << " -> " << translation.toStdString();
            }
            // insert's second is false when this source was already seen in the same file.
            EXPECT_TRUE(seen.insert(message.source).second) << "twice: " << where;
        }
        // Compared as whole sets, so the message names both the missing and the surplus texts.
        EXPECT_EQ(seen, sourceTexts) << code;
    }
}

} // namespace
