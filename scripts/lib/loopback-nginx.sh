# nginx on 127.0.0.1 for the demo and the benchmarks, sourced by their scripts.
#
#   loopback_nginx_start ROOT STATE_DIR [ACCESS_LOG [FORMAT]]
#       serves the files of ROOT on a free loopback port; its configuration, pid, error log and
#       temporary folders live in STATE_DIR. Sets NGINX_PORT and NGINX_PID, and returns once
#       the port accepts connections (at most 5 s). ACCESS_LOG "off" (the default) logs nothing;
#       FORMAT is nginx's "combined" (the default) or "requests": the address asked for, the
#       status and every byte sent for it, head included.
#   loopback_nginx_stop
#       stops it by its pid and waits for it; safe to call twice and from an EXIT trap.
#
# The workers run as the calling user, so any folder that user can read is served.

loopback_nginx_start() {
  local root=$1 state=$2 access=${3:-off} format=${4:-combined}
  local log="access_log off;"
  [ "$access" = off ] || log="access_log $access $format;"
  mkdir -p "$state"
  NGINX_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$state/nginx.conf" <<CONF
worker_processes 1;
user $(id -un) $(id -gn);
daemon off;
pid $state/nginx.pid;
error_log $state/error.log;
events { worker_connections 64; }
http {
  log_format requests '\$request_uri \$status \$bytes_sent';
  $log
  sendfile on;
  client_body_temp_path $state/body;
  proxy_temp_path $state/proxy;
  fastcgi_temp_path $state/fastcgi;
  uwsgi_temp_path $state/uwsgi;
  scgi_temp_path $state/scgi;
  types { text/plain txt inf; application/octet-stream cab; }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$NGINX_PORT; root $root; }
}
CONF
  /usr/sbin/nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log" &
  NGINX_PID=$!
  local _
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nginx did not start on 127.0.0.1:$NGINX_PORT:" >&2
  cat "$state/error.log" >&2 || true
  return 1
}

loopback_nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
