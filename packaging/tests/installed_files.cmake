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

# Fails unless the list `actual` holds exactly KELVANE_INSTALLED_FILES; `where` names the tree.
function(kelvane_expect_installed_files actual where)
    list(SORT actual)
    set(expected ${KELVANE_INSTALLED_FILES})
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
