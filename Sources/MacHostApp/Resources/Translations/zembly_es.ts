<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama no está en ejecución, no se puede iniciar el proxy</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>No se pudo iniciar el proxy: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>No se pudo abrir la conexión remota segura: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Inicia el proxy antes que el túnel público</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>No se encontró cloudflared (no viene con la app ni está instalado en el sistema)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>No se pudo iniciar el túnel: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>No se pudieron restablecer las claves: %@</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Key: %@</source>
        <translation>No se pudo obtener la clave del llavero del sistema: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Conexión remota segura</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Directa por red local</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Directa por P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>activo</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Listo · Al empezar, un teléfono podrá escanear y conectarse</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Empezar a compartir</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>No se detectó Ollama</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Instalar Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Primero inicia Ollama</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Escanea con la app del teléfono para conectar</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Preparando el código de vinculación…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Código de vinculación</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copiado</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>Esperando a que un teléfono escanee y se conecte</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld teléfono conectado · %@</numerusform>
            <numerusform>%lld teléfonos conectados · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld teléfono conectado</numerusform>
            <numerusform>%lld teléfonos conectados</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Puente en ejecución</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Puente inactivo</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Idioma: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Dejar de compartir</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Copiar código de vinculación</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Copiar clave de API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Restablecer clave de API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Salir de Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Idioma del sistema</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Este escritorio no tiene bandeja del sistema: al cerrar la ventana se minimiza y Zembly sigue en ejecución; abre Zembly de nuevo para recuperar la ventana</translation>
    </message>
</context>
</TS>
