<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama 未執行, 無法開啟代理</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>代理啟動失敗: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>開啟安全遠端連線失敗: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>先開啟代理再開啟公開通道</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>找不到 cloudflared (App 未內建且系統未安裝)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>通道啟動失敗: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>重設金鑰失敗: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>安全遠端連線</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>區域網路直連</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>P2P 直連</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>分享中</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>準備就緒 · 開啟後手機可掃碼連線</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>開啟分享</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>未偵測到 Ollama</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>前往安裝</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>請先啟動 Ollama</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>用手機 App 掃碼連線</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>正在準備連線碼…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>連線碼</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>已複製</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>等待手機掃碼連線</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>已連線 %lld 支手機 · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>已連線 %lld 支手機</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>橋接執行中</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>橋接閒置</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>語言: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>關閉分享</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>複製連線碼</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>複製 API 金鑰</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>重設 API 金鑰</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>結束 Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>跟隨系統</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>無法從系統鑰匙圈取得 Zembly 的金鑰（%@）。請安裝或解鎖桌面的鑰匙圈（GNOME 鑰匙圈或 KWallet）；可用後 Zembly 會自動繼續。</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>系統鑰匙圈中的 Zembly 金鑰已損壞。請在設定選單中選擇「重設 API 金鑰」；先前的配對將會失效。</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>鑰匙圈中的資料已損壞</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>找不到鑰匙圈服務</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>鑰匙圈已鎖定</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>沒有預設鑰匙圈</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>鑰匙圈服務發生錯誤 (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>連接埠 %lld 已被佔用：可能已有另一個 Zembly 正在執行，或有其他程式正在使用它。請結束該程式後再開啟分享。</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>無法讀取設定檔，Zembly 已使用預設設定啟動。原檔案已保留為 %@。</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>無法儲存設定：%@ 是一個資料夾。Zembly 本次使用預設設定，變更不會被保留。</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>無法儲存設定（%1$@：%2$@）。Zembly 本次使用預設設定，變更不會被保留。</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>正在等待系統鑰匙圈…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>此桌面沒有系統匣: 關閉視窗會將其最小化, Zembly 繼續執行; 再次開啟 Zembly 即可找回視窗</translation>
    </message>
</context>
</TS>
