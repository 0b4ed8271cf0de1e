mkfifo 'settings pipe'
(timeout 60 sh -c "printf '[FAB0001]\r\n:1:x=1\r\n' > 'settings pipe'" </dev/null >/dev/null 2>&1 &)
