<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama n’est pas lancé, impossible de démarrer le proxy</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>Impossible de démarrer le proxy : %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>Impossible d’ouvrir la connexion sécurisée à distance : %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Démarrez le proxy avant le tunnel public</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared introuvable (ni inclus dans l’application, ni installé sur le système)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>Impossible de démarrer le tunnel : %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>Impossible de réinitialiser les clés : %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Connexion sécurisée à distance</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Direct en réseau local</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Direct en P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>actif</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Prêt · Une fois lancé, un téléphone pourra scanner le code</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Démarrer le partage</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama non détecté</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Installer Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Démarrez d’abord Ollama</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Scannez avec l’app du téléphone pour vous connecter</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Préparation du code d’association…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Code d’association</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copié</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>En attente qu’un téléphone scanne le code</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld téléphone connecté · %@</numerusform>
            <numerusform>%lld téléphones connectés · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld téléphone connecté</numerusform>
            <numerusform>%lld téléphones connectés</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Pont actif</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Pont inactif</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Langue : %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Arrêter le partage</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Copier le code d’association</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Copier la clé API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Réinitialiser la clé API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Quitter Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>Zembly ne peut pas obtenir ses clés depuis le trousseau du système (%@). Installez ou déverrouillez le trousseau de votre bureau (GNOME Keyring ou KWallet) ; Zembly reprendra de lui-même dès qu’il sera disponible.</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>Les clés de Zembly dans le trousseau du système sont endommagées. Choisissez « Réinitialiser la clé API » dans le menu des réglages ; les associations précédentes ne fonctionneront plus.</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>les données du trousseau sont endommagées</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>aucun service de trousseau trouvé</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>le trousseau est verrouillé</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>aucun trousseau par défaut</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>erreur du service de trousseau (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>Le port %lld est déjà utilisé : un autre Zembly est peut-être ouvert, ou un autre programme l’utilise. Quittez ce programme, puis cliquez sur « Démarrer le partage ».</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>Les réglages de Zembly n’ont pas pu être lus ; il a démarré avec les réglages par défaut. L’ancien fichier a été conservé sous le nom %@.</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Impossible d’enregistrer les réglages : %@ est un dossier. Zembly utilise pour l’instant les réglages par défaut ; les modifications ne seront pas conservées.</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Impossible d’enregistrer les réglages (%1$@ : %2$@). Zembly utilise pour l’instant les réglages par défaut ; les modifications ne seront pas conservées.</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>En attente du trousseau du système…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Ce bureau n’a pas de zone de notification : fermer la fenêtre la réduit et Zembly continue de tourner ; rouvrez Zembly pour retrouver la fenêtre</translation>
    </message>
</context>
</TS>
