# fish completion for zurar. Installed as
# share/fish/vendor_completions.d/zurar.fish, which fish loads the first
# time `zurar` is completed. Images are files, offered everywhere else.

complete -c zurar -s h -l help -d 'Show the usage and exit'
complete -c zurar -s V -l version -d 'Show the version and exit'
complete -c zurar -l adapter -x -d 'An adapter: SLOT:FAMILY' \
    -a '(for slot in 1 2 3 4 5 6 7 8; printf "%s\n" $slot:480 $slot:350; end)'
complete -c zurar -l disk -x -d 'A disk image on a target: SLOT:TARGET:PATH'
complete -c zurar -l create -x -a '512M 1G 2G' -d 'Create missing images with this size'
complete -c zurar -l format -x -a 'raw qcow2 vhd vdi vmdk' -d 'The format of every image without format='
complete -c zurar -l machine -r -F -d 'The machine options from a file'
complete -c zurar -l mono -d 'Monochrome display'
complete -c zurar -l keys -r -F -d 'Headless: read the keys from a key script'
complete -c zurar -l screen -r -F -d 'Headless: write screen snapshots to a file'
complete -c zurar -l list -d 'Print every disk and its partition table'
complete -c zurar -l json -d 'One JSON document: the listing or the report'
complete -c zurar -l undo -r -F -d 'Put back what the last run changed on an image'
complete -c zurar -l force -d 'With --undo: even over later changes'
complete -c zurar -l dump -r -F -d 'Print the layout of an image'
complete -c zurar -l family -x -a '480 350' -d 'With --dump: the adapter family'
complete -c zurar -l sfdisk -d 'With --dump: the table as an sfdisk dump'
complete -c zurar -l apply -r -F -d 'Make the images match a layout or an sfdisk dump'
complete -c zurar -l dry-run -d 'With --apply: print only, write nothing'
complete -c zurar -s n -d 'With --apply: print only, write nothing'
complete -c zurar -l no-act -d 'With --apply: print only, write nothing'
