#!/usr/bin/env bash
# A library signed with a throwaway key: its certificate table holds a file
# offset, not an address, and the file is as sound as it was unsigned.
set -u
wine_run=$1 blockhost=$2 library=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=throwaway" -days 1 -keyout "$work/key.pem" \
  -out "$work/cert.pem" > /dev/null 2>&1 || { echo "FAIL openssl cannot make a key"; exit 1; }
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$library" -out "$work/signed.dll" > /dev/null \
  || { echo "FAIL osslsigncode cannot sign $library"; exit 1; }
failed=0
for command in info validate; do
  if ! "$wine_run" "$blockhost" "$command" "$work/signed.dll" > "$work/$command.txt" 2>&1; then
    echo "FAIL blockhost $command refuses the signed library: $(head -3 "$work/$command.txt")"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the signed library is read and validated"
exit "$failed"
