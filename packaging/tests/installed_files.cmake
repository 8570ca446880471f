# Every file that an install lays out, relative to the root of the file system.
set(KELVANE_INSTALLED_FILES
    usr/bin/kelvane
    usr/bin/kelvane-alpaca
    usr/bin/kelvane-ctl
    usr/lib/systemd/system/kelvane-alpaca@.service
    usr/share/applications/org.kelvane.Kelvane.desktop
    usr/share/icons/hicolor/128x128/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/16x16/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/256x256/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/32x32/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/48x48/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/64x64/apps/org.kelvane.Kelvane.png
    usr/share/icons/hicolor/scalable/apps/org.kelvane.Kelvane.svg
    usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml
)
# What the INDI driver adds where it is built; the package kelvane-indi holds exactly these.
set(KELVANE_INDI_INSTALLED_FILES
    usr/bin/indi_kelvane
    usr/share/indi/indi_kelvane.xml
)

# Fails unless the list `actual` holds exactly the list `expected`; `where` names the tree.
function(kelvane_expect_files actual expected where)
    list(SORT actual)
    list(SORT expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    if(missing OR extra)
        list(JOIN missing "\n  " missing)
        list(JOIN extra "\n  " extra)
        message(FATAL_ERROR "${where} is not laid out as expected.\n"
                            "Missing:\n  ${missing}\nNot expected:\n  ${extra}")
    endif()
endfunction()
