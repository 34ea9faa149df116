#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests, with two virtual PDF printers.
#
#   scheduler.sh start DIR   starts it; everything it keeps lies in DIR (config, spool, logs, the
#                            PDFs the printers write), and DIR/env holds the variables the tests read
#   scheduler.sh stop DIR    stops it and removes DIR
#
# It listens only on the socket DIR/cups.sock and leaves the machine's own printing set-up alone.
# The PDF backend reads its settings from /etc/cups only: for each queue it gets a file of its own,
# /etc/cups/cups-pdf-<instance>.conf, named after DIR so that it never matches an existing one, and
# removed again by "stop". The shared /etc/cups/cups-pdf.conf is never touched.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo -n"

# Queue name, then the instance name the PDF backend knows it by.
instance_of() { echo "kt$(basename "$dir" | tr -cd 'A-Za-z0-9')$1"; }
DEFAULT_QUEUE=KtPdf
SECOND_QUEUE=KtArchive

running() {
  local state
  state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    local pid
    pid="$(cat "$dir/cupsd.pid")"
    $SUDO kill "$pid" 2>/dev/null || true
    # The scheduler is not this shell's child (an earlier "start" started it), so it is polled,
    # not waited for; a zombie holds nothing any more.
    for _ in $(seq 50); do
      running "$pid" || break
      sleep 0.1
    done
    if running "$pid"; then
      $SUDO kill -9 "$pid" 2>/dev/null || true
      for _ in $(seq 100); do
        running "$pid" || break
        sleep 0.1
      done
    fi
  fi
  for q in "$DEFAULT_QUEUE" "$SECOND_QUEUE"; do
    $SUDO rm -f "/etc/cups/cups-pdf-$(instance_of "$q").conf"
  done
  case "$dir" in
    /tmp/kt-cups.*) $SUDO rm -rf "$dir" ;;
  esac
}

start() {
  mkdir -p "$dir"/{etc/ppd,etc/ssl,spool,cache,state,tmp,log,pdf}
  chmod 755 "$dir"
  # Filters run as lp and write into the spool and temporary folders.
  chmod 1777 "$dir/tmp" "$dir/spool"
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice No
CONF
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
LogLevel info
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

  for q in "$DEFAULT_QUEUE" "$SECOND_QUEUE"; do
    local inst out
    inst="$(instance_of "$q")"
    out="$dir/pdf/$q"
    mkdir -p "$out" "$dir/pdf-spool" "$dir/pdf-anon"
    $SUDO tee "/etc/cups/cups-pdf-$inst.conf" >/dev/null <<CONF
Out $out
AnonDirName $dir/pdf-anon
Spool $dir/pdf-spool
Log $dir/log
UserUMask 0022
Grp root
CONF
  done

  $SUDO /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" &
  echo $! >"$dir/cupsd.pid"

  export CUPS_SERVER="$dir/cups.sock"
  for _ in $(seq 100); do
    [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! lpstat -r >/dev/null 2>&1; then
    echo "The test scheduler did not start; its log:" >&2
    cat "$dir/log/error_log" >&2 || true
    return 1
  fi

  local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  for q in "$SECOND_QUEUE" "$DEFAULT_QUEUE"; do
    lpadmin -p "$q" -v "cups-pdf:/$(instance_of "$q")" -P "$ppd" -E
  done
  lpadmin -d "$DEFAULT_QUEUE"

  cat >"$dir/env" <<ENV
export CUPS_SERVER="$CUPS_SERVER"
export KT_CUPS_DIR="$dir"
export KT_PRINTER_DEFAULT="$DEFAULT_QUEUE"
export KT_PRINTER_SECOND="$SECOND_QUEUE"
ENV
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "unknown command: $cmd" >&2; exit 2 ;;
esac
