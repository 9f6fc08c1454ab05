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
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>Zembly सिस्टम कीरिंग से अपनी कुंजियाँ नहीं ले पा रहा है (%@)। अपने डेस्कटॉप का कीरिंग (GNOME Keyring या KWallet) इंस्टॉल करें या अनलॉक करें; उपलब्ध होते ही Zembly अपने-आप आगे बढ़ेगा।</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>सिस्टम कीरिंग में Zembly की कुंजियाँ खराब हो गई हैं। सेटिंग मेनू में “API कुंजी रीसेट करें” चुनें; पिछली पेयरिंग काम करना बंद कर देंगी।</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>कीरिंग का डेटा खराब है</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>कोई कीरिंग सेवा नहीं मिली</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>कीरिंग लॉक है</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>कोई डिफ़ॉल्ट कीरिंग नहीं है</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>कीरिंग सेवा में त्रुटि (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>पोर्ट %lld पहले से उपयोग में है: हो सकता है कोई दूसरा Zembly चल रहा हो, या कोई अन्य प्रोग्राम इसका उपयोग कर रहा हो। उस प्रोग्राम को बंद करें, फिर “शेयरिंग शुरू करें” पर क्लिक करें।</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>Zembly की सेटिंग पढ़ी नहीं जा सकीं, इसलिए यह डिफ़ॉल्ट सेटिंग के साथ शुरू हुआ। पुरानी फ़ाइल %@ के रूप में रखी गई है।</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>सेटिंग सहेजी नहीं जा सकतीं: %@ एक फ़ोल्डर है। Zembly अभी डिफ़ॉल्ट सेटिंग इस्तेमाल कर रहा है; बदलाव सहेजे नहीं जाएँगे।</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>सेटिंग सहेजी नहीं जा सकतीं (%1$@: %2$@)। Zembly अभी डिफ़ॉल्ट सेटिंग इस्तेमाल कर रहा है; बदलाव सहेजे नहीं जाएँगे।</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>सिस्टम कीरिंग की प्रतीक्षा की जा रही है…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>इस डेस्कटॉप पर सिस्टम ट्रे नहीं है: विंडो बंद करने पर वह छोटी हो जाती है और Zembly चलता रहता है; विंडो वापस पाने के लिए Zembly फिर से खोलें</translation>
    </message>
</context>
</TS>
