# Settings of the build: where the servers are, advertising identifiers, outbound links.
# The game's command line overrides the host settings for development and tests.
set(CHIDON_ACCOUNT_URL "http://account.chidon.example:80" CACHE STRING "Account service base URL (no trailing slash)")
set(CHIDON_RANDOM_HOSTS "match1.chidon.example,match2.chidon.example,match3.chidon.example,match4.chidon.example" CACHE STRING "Built-in random-match hosts, comma separated")
set(CHIDON_PRIVATE_HOST "rooms.chidon.example" CACHE STRING "Private-room match host")
set(CHIDON_MATCH_PORT "80" CACHE STRING "Port of every match server connection")
option(CHIDON_MATCH_TLS "Reach the match servers over TLS (wss); a public release sets it with port 443" OFF)
set(CHIDON_ANDROID_APP_ID "ca-app-pub-0000000000000000~1111111111" CACHE STRING "Advertising app id on Android")
set(CHIDON_ANDROID_REWARD_UNIT "ca-app-pub-0000000000000000/2222222222" CACHE STRING "Rewarded-video unit on Android")
set(CHIDON_OTHER_APP_ID "ca-app-pub-0000000000000000~3333333333" CACHE STRING "Advertising app id on other platforms")
set(CHIDON_OTHER_REWARD_UNIT "ca-app-pub-0000000000000000/4444444444" CACHE STRING "Rewarded-video unit on other platforms")
set(CHIDON_STORE_URL "https://play.google.com/store/apps/details?id=com.chidon.game" CACHE STRING "The game's page in the app store")
set(CHIDON_INSTAGRAM_USER "chidon.game" CACHE STRING "Social profile linked from the settings")
