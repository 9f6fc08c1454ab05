<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hi">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama नहीं चल रहा है, प्रॉक्सी शुरू नहीं कर सकते</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>प्रॉक्सी शुरू करने में विफल: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>सुरक्षित रिमोट कनेक्शन खोलने में विफल: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>सार्वजनिक टनल से पहले प्रॉक्सी शुरू करें</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared नहीं मिला (न ऐप में शामिल है, न सिस्टम पर इंस्टॉल है)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>टनल शुरू करने में विफल: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>कुंजियाँ रीसेट करने में विफल: %@</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Key: %@</source>
        <translation>सिस्टम कीरिंग से कुंजी पाने में विफल: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>सुरक्षित रिमोट कनेक्शन</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>LAN पर सीधा कनेक्शन</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>P2P पर सीधा कनेक्शन</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>लाइव</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>तैयार · शुरू करने पर फ़ोन स्कैन करके कनेक्ट कर सकता है</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>शेयरिंग शुरू करें</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama नहीं मिला</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Ollama इंस्टॉल करें</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>कृपया पहले Ollama शुरू करें</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>कनेक्ट करने के लिए फ़ोन ऐप से स्कैन करें</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>पेयरिंग कोड तैयार हो रहा है…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>पेयरिंग कोड</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>कॉपी करें</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>कॉपी हो गया</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>फ़ोन के स्कैन करके कनेक्ट होने का इंतज़ार है</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld फ़ोन कनेक्ट है · %@</numerusform>
            <numerusform>%lld फ़ोन कनेक्ट हैं · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld फ़ोन कनेक्ट है</numerusform>
            <numerusform>%lld फ़ोन कनेक्ट हैं</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>ब्रिज चल रहा है</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>ब्रिज निष्क्रिय है</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>भाषा: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>शेयरिंग बंद करें</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>पेयरिंग कोड कॉपी करें</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>API कुंजी कॉपी करें</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>API कुंजी रीसेट करें</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Zembly बंद करें</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>सिस्टम की भाषा</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>इस डेस्कटॉप पर सिस्टम ट्रे नहीं है: विंडो बंद करने पर वह छोटी हो जाती है और Zembly चलता रहता है; विंडो वापस पाने के लिए Zembly फिर से खोलें</translation>
    </message>
</context>
</TS>
