<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama tidak berjalan, proxy tidak dapat dimulai</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>Gagal memulai proxy: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>Gagal membuka koneksi jarak jauh aman: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Mulai proxy sebelum tunnel publik</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared tidak ditemukan (tidak disertakan di aplikasi dan tidak terpasang di sistem)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>Gagal memulai tunnel: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>Gagal menyetel ulang kunci: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Koneksi jarak jauh aman</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Langsung via LAN</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Langsung via P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>aktif</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Siap · Setelah dimulai, ponsel dapat memindai untuk terhubung</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Mulai berbagi</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama tidak terdeteksi</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Instal Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Jalankan Ollama terlebih dahulu</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Pindai dengan aplikasi ponsel untuk terhubung</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Menyiapkan kode penyambungan…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Kode penyambungan</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Salin</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Tersalin</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>Menunggu ponsel memindai dan terhubung</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld ponsel terhubung · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld ponsel terhubung</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Bridge berjalan</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Bridge siaga</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Bahasa: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Berhenti berbagi</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Salin kode penyambungan</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Salin kunci API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Setel ulang kunci API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Keluar dari Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Bahasa sistem</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>Zembly tidak dapat mengambil kuncinya dari keyring sistem (%@). Pasang atau buka kunci keyring desktop Anda (GNOME Keyring atau KWallet); Zembly akan melanjutkan sendiri setelah keyring tersedia.</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>Kunci Zembly di keyring sistem rusak. Pilih “Setel ulang kunci API” di menu pengaturan; pemasangan sebelumnya tidak akan berfungsi lagi.</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>data di keyring rusak</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>layanan keyring tidak ditemukan</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>keyring terkunci</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>tidak ada keyring bawaan</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>kesalahan layanan keyring (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>Port %lld sudah digunakan: mungkin Zembly lain sedang berjalan, atau program lain sedang memakainya. Tutup program itu, lalu klik “Mulai berbagi”.</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>Pengaturan Zembly tidak dapat dibaca, jadi Zembly dimulai dengan pengaturan bawaan. File lama disimpan sebagai %@.</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Pengaturan tidak dapat disimpan: %@ adalah folder. Zembly memakai pengaturan bawaan untuk sementara; perubahan tidak akan disimpan.</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Pengaturan tidak dapat disimpan (%1$@: %2$@). Zembly memakai pengaturan bawaan untuk sementara; perubahan tidak akan disimpan.</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>Menunggu keyring sistem…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Desktop ini tidak punya baki sistem: menutup jendela akan meminimalkannya dan Zembly tetap berjalan; buka Zembly lagi untuk memunculkan jendela</translation>
    </message>
</context>
</TS>
