# Debian's nginx as a static web server on 127.0.0.1 for benchmarks, with a
# configuration, prefix, logs and temp folders of its own: nothing of the
# system's nginx is read or touched, and it runs as root or as anyone else.
#
#   source bench/lib/nginx.sh
#   nginx_start FOLDER [WORK_FOLDER]   serve FOLDER; sets NGINX_PORT and
#                                      NGINX_URL ("http://127.0.0.1:PORT/")
#                                      With NGINX_TLS_CERT and NGINX_TLS_KEY
#                                      (PEM files) set, it serves https too, on
#                                      NGINX_TLS_URL ("https://127.0.0.1:PORT2/")
#   nginx_stop                         stop it and remove what it left
#
# One server per shell. WORK_FOLDER (made when missing) holds the config,
# pid file and logs; without it a temp folder is used and removed again.

NGINX_BIN=${NGINX_BIN:-/usr/sbin/nginx}

nginx_start() {
  local root=${1:?nginx_start: which folder to serve?}
  root=$(cd "$root" && pwd)
  if [ -n "${2:-}" ]; then
    NGINX_WORK=$2
    NGINX_OWN_WORK=
    mkdir -p "$NGINX_WORK"
  else
    NGINX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/nginx-bench.XXXXXX")
    NGINX_OWN_WORK=1
  fi
  NGINX_WORK=$(cd "$NGINX_WORK" && pwd)
  mkdir -p "$NGINX_WORK/logs" "$NGINX_WORK/tmp"

  # Workers run as whoever starts the server, so they read what it can read.
  local user_line=""
  if [ "$(id -u)" -eq 0 ]; then
    user_line="user root $(id -gn);"
  fi

  local attempt port tls_port tls_server
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    tls_port=$((port + 1))
    tls_server=""
    if [ -n "${NGINX_TLS_CERT:-}" ]; then
      tls_server="server {
        listen 127.0.0.1:$tls_port ssl;
        ssl_certificate $(cd "$(dirname "$NGINX_TLS_CERT")" && pwd)/$(basename "$NGINX_TLS_CERT");
        ssl_certificate_key $(cd "$(dirname "$NGINX_TLS_KEY")" && pwd)/$(basename "$NGINX_TLS_KEY");
        root $root;
    }"
    fi
    cat >"$NGINX_WORK/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $NGINX_WORK/nginx.pid;
error_log $NGINX_WORK/logs/error.log warn;

events {
    worker_connections 1024;
}

http {
    access_log off;
    client_body_temp_path $NGINX_WORK/tmp/body;
    proxy_temp_path $NGINX_WORK/tmp/proxy;
    fastcgi_temp_path $NGINX_WORK/tmp/fastcgi;
    uwsgi_temp_path $NGINX_WORK/tmp/uwsgi;
    scgi_temp_path $NGINX_WORK/tmp/scgi;

    types {
        text/csv csv;
        text/plain txt;
    }
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_requests 100000;

    server {
        listen 127.0.0.1:$port;
        root $root;
    }
    $tls_server
}
CONF
    if "$NGINX_BIN" -p "$NGINX_WORK" -c "$NGINX_WORK/nginx.conf" \
        -e "$NGINX_WORK/logs/error.log" 2>"$NGINX_WORK/logs/start.log"; then
      local waited
      for waited in $(seq 1 50); do
        [ -s "$NGINX_WORK/nginx.pid" ] && break
        sleep 0.1
      done
      NGINX_PID=$(cat "$NGINX_WORK/nginx.pid")
      NGINX_PORT=$port
      NGINX_URL="http://127.0.0.1:$port/"
      NGINX_TLS_URL=
      [ -n "$tls_server" ] && NGINX_TLS_URL="https://127.0.0.1:$tls_port/"
      export NGINX_PORT NGINX_URL NGINX_TLS_URL
      return 0
    fi
    # Another program has the port: try the next one.
    grep -q "Address already in use" "$NGINX_WORK/logs/start.log" || break
  done
  echo "nginx_start: nginx did not start:" >&2
  cat "$NGINX_WORK/logs/start.log" >&2
  return 1
}

nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill -QUIT "$NGINX_PID" 2>/dev/null || true
    local waited
    for waited in $(seq 1 100); do
      kill -0 "$NGINX_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$NGINX_PID" 2>/dev/null && kill -TERM "$NGINX_PID" 2>/dev/null
  fi
  if [ -n "${NGINX_OWN_WORK:-}" ] && [ -n "${NGINX_WORK:-}" ]; then
    rm -rf "$NGINX_WORK"
  fi
  NGINX_PID= NGINX_PORT= NGINX_URL= NGINX_TLS_URL= NGINX_WORK= NGINX_OWN_WORK=
}
