<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama لا يعمل، يتعذّر تشغيل الوكيل</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>تعذّر تشغيل الوكيل: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>تعذّر فتح الاتصال الآمن عن بُعد: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>شغّل الوكيل قبل النفق العام</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>لم يُعثر على cloudflared (غير مضمَّن في التطبيق وغير مثبَّت على النظام)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>تعذّر تشغيل النفق: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>تعذّرت إعادة تعيين المفاتيح: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>اتصال آمن عن بُعد</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>مباشر عبر الشبكة المحلية</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>مباشر عبر P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>مباشر</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>جاهز · بعد البدء يمكن للهاتف مسح الرمز للاتصال</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>بدء المشاركة</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>لم يتم اكتشاف Ollama</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>تثبيت Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>يُرجى تشغيل Ollama أولاً</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>امسح الرمز بتطبيق الهاتف للاتصال</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>جارٍ تجهيز رمز الإقران…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>رمز الإقران</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>نسخ</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>تم النسخ</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>بانتظار أن يمسح هاتف الرمز للاتصال</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld هاتف متصل · %@</numerusform>
            <numerusform>%lld هاتف متصل · %@</numerusform>
            <numerusform>%lld هاتفان متصلان · %@</numerusform>
            <numerusform>%lld هواتف متصلة · %@</numerusform>
            <numerusform>%lld هاتفًا متصلًا · %@</numerusform>
            <numerusform>%lld هاتف متصل · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld هاتف متصل</numerusform>
            <numerusform>%lld هاتف متصل</numerusform>
            <numerusform>%lld هاتفان متصلان</numerusform>
            <numerusform>%lld هواتف متصلة</numerusform>
            <numerusform>%lld هاتفًا متصلًا</numerusform>
            <numerusform>%lld هاتف متصل</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>الجسر قيد التشغيل</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>الجسر خامل</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>اللغة: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>إيقاف المشاركة</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>نسخ رمز الإقران</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>نسخ مفتاح API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>إعادة تعيين مفتاح API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>إنهاء Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>لغة النظام</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>تعذّر على Zembly الحصول على مفاتيحه من حلقة مفاتيح النظام (%@). ثبّت حلقة مفاتيح سطح المكتب أو ألغِ قفلها (GNOME Keyring أو KWallet)؛ وسيتابع Zembly تلقائيًا عندما تصبح متاحة.</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>مفاتيح Zembly في حلقة مفاتيح النظام تالفة. اختر «إعادة تعيين مفتاح API» من قائمة الإعدادات؛ وستتوقف عمليات الإقران السابقة عن العمل.</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>البيانات في حلقة المفاتيح تالفة</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>لم يُعثر على خدمة حلقة المفاتيح</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>حلقة المفاتيح مقفلة</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>لا توجد حلقة مفاتيح افتراضية</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>خطأ في خدمة حلقة المفاتيح (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>المنفذ %lld مستخدم بالفعل: ربما يعمل Zembly آخر، أو يستخدمه برنامج آخر. أغلق ذلك البرنامج، ثم اضغط «بدء المشاركة».</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>تعذّرت قراءة إعدادات Zembly، لذا بدأ بالإعدادات الافتراضية. احتُفظ بالملف القديم باسم %@.</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>لا يمكن حفظ الإعدادات: %@ مجلد. يستخدم Zembly الإعدادات الافتراضية حاليًا، ولن تُحفظ التغييرات.</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>لا يمكن حفظ الإعدادات (%1$@: %2$@). يستخدم Zembly الإعدادات الافتراضية حاليًا، ولن تُحفظ التغييرات.</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>بانتظار حلقة مفاتيح النظام…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>لا توجد علبة نظام في سطح المكتب هذا: إغلاق النافذة يصغّرها ويبقى Zembly قيد التشغيل؛ افتح Zembly مرة أخرى لاستعادة النافذة</translation>
    </message>
</context>
</TS>
