#!/usr/bin/env bash
# levelmap --populated lists every placed object after the map in a fixed format, list by list,
# and lists the same objects in every run.
set -u
bin=$1
out=$("$bin" 2 3 --populated) || { echo "levelmap failed"; exit 1; }
[ "$out" = "$("$bin" 2 3 --populated)" ] || { echo "two runs differ"; exit 1; }
rows=$(echo "$out" | head -1 | awk '{print $3}')
objects=$(echo "$out" | tail -n +$((rows + 2)))
n='-?[0-9]+\.[0-9]{2}'
bad=$(echo "$objects" | grep -Ev "^(monster [a-z]+ $n $n( elite)?|item [a-z]+ $n $n|door $n $n|gate $n $n (open|closed)|lever $n $n -?[0-9]+|chest $n $n|rathole $n $n|prop [a-z]+ $n $n|shrine $n $n|trader $n $n)$")
[ -z "$bad" ] || { echo "malformed lines:"; echo "$bad"; exit 1; }
order=$(echo "$objects" | awk '{print $1}' | uniq | tr '\n' ' ')
[ "$order" = "monster item door gate lever chest rathole prop " ] || { echo "lists out of order: $order"; exit 1; }
echo "$objects" | grep -q ' elite$' || { echo "no elite on a stalker level"; exit 1; }
echo ok
